/*
 * Parses JSON text with json-parser and copies the known members into the fixed fields of a
 * CommandRequest. ParseCommandRequest walks the top level and hands a "parameters" object to
 * ReadParameters; unknown names are skipped and member order does not matter. Both share one
 * UnusableMembers, whose marks decide at the end whether the request is refused.
 */
#include "service/command_parser.h"

#include <json.h>

#include <array>
#include <cstring>
#include <memory>

namespace trelvis {
namespace {

using JsonTree = std::unique_ptr<json_value, decltype(&json_value_free)>;

// Text members whose value cannot go into a field as it stands.
struct UnusableMembers {
  bool action = false;
  bool proxyIp = false;
  bool tapDeviceName = false;
  bool tapDeviceGatewayIp = false;

  bool Any() const { return action || proxyIp || tapDeviceName || tapDeviceGatewayIp; }
};

std::string_view MemberName(const json_object_entry& member) {
  return {member.name, member.name_length};
}

// Too long for the field, or holding an escaped NUL that would cut it short.
bool Unusable(const json_value& value) {
  // A text of 127 bytes fits; one of 128 does not, because the terminator needs the last byte.
  return value.u.string.length >= kRequestTextCapacity ||
         std::memchr(value.u.string.ptr, 0, value.u.string.length) != nullptr;
}

// A later member of the same name replaces the field and its mark.
void CopyTextMember(const json_value& value, char (&field)[kRequestTextCapacity], bool& unusable) {
  // A value of another type changes neither field nor mark, so a number after a valid string
  // leaves that string in place.
  if (value.type != json_string) return;
  // Zeroing the whole field supplies the terminator that memcpy does not write, and leaves no tail
  // when a shorter text replaces a longer one.
  std::memset(field, 0, sizeof field);
  unusable = Unusable(value);
  if (!unusable) std::memcpy(field, value.u.string.ptr, value.u.string.length);
}

void CopyIntegerMember(const json_value& value, std::int32_t& field) {
  if (value.type == json_boolean) {
    field = value.u.boolean != 0 ? 1 : 0;
  } else if (value.type == json_integer) {
    // Keeps the low 32 bits: 4294967297 becomes 1.
    field = static_cast<std::int32_t>(static_cast<std::uint32_t>(value.u.integer));
  }
}

void ReadParameters(const json_value& parameters, CommandRequest& request,
                    UnusableMembers& unusable) {
  for (const json_object_entry& member : parameters.u.object) {
    const std::string_view name = MemberName(member);
    if (name == "proxyIp") {
      CopyTextMember(*member.value, request.proxyIp, unusable.proxyIp);
    } else if (name == "tapDeviceName") {
      CopyTextMember(*member.value, request.tapDeviceName, unusable.tapDeviceName);
    } else if (name == "tapDeviceGatewayIp") {
      CopyTextMember(*member.value, request.tapDeviceGatewayIp, unusable.tapDeviceGatewayIp);
    } else if (name == "isAutoConnect") {
      CopyIntegerMember(*member.value, request.isAutoConnect);
    }
  }
}

}  // namespace

ParsedRequest ParseCommandRequest(std::string_view text) {
  ParsedRequest parsed;
  json_settings settings{};
  std::array<char, json_error_max> error{};
  // The length is passed along, so text needs no terminator.
  const JsonTree tree(json_parse_ex(&settings, text.data(), text.size(), error.data()),
                      &json_value_free);
  if (!tree || tree->type != json_object) return parsed;

  UnusableMembers unusable;
  // A repeated "parameters" object adds to the earlier one instead of replacing it whole.
  for (const json_object_entry& member : tree->u.object) {
    const std::string_view name = MemberName(member);
    if (name == "action") {
      CopyTextMember(*member.value, parsed.request.action, unusable.action);
    } else if (name == "parameters" && member.value->type == json_object) {
      ReadParameters(*member.value, parsed.request, unusable);
    }
  }
  parsed.refused = unusable.Any();
  return parsed;
}

}  // namespace trelvis
