#include "lifecycle/lib.h"

#include <memory>
#include <utility>

#include <boost/system/result.hpp>

#include "acl/rules.h"
#include "base/log.h"
#include "base/single_error_category.h"
#include "http2socks/http2socks.h"
#include "mixed/mixed_front.h"
#include "socks2socks/socks2socks.h"

namespace quorvan {
namespace {

boost::system::error_code AccessRulesError() {
  static const SingleErrorCategory category{"quorvan.acl_file", "the acl file cannot be used"};
  return category.Error();
}

// Read once per run, before the front binds: a bad file ends the run as a
// failed bind does, with a record of its own that names the file and line.
boost::system::result<std::shared_ptr<const acl::Rules>> LoadAccessRules(const Config& config) {
  if (!config.acl_file) return std::make_shared<const acl::Rules>();
  auto rules = acl::ReadRulesFile(*config.acl_file);
  if (!rules) {
    QUORVAN_LOG(Error, log::kApiTarget, "{}", rules.error());
    return AccessRulesError();
  }
  return std::make_shared<const acl::Rules>(std::move(*rules));
}

}  // namespace

boost::asio::awaitable<boost::system::error_code> MainEntry(Config config, QuitReceiver quit,
                                                            ListenAnnouncement announce, ConnectionPool& connections) {
  auto access_rules = LoadAccessRules(config);
  if (!access_rules) co_return access_rules.error();
  const SourceType front = FrontOf(config.source_type);
  FrontContext context{std::make_shared<const Config>(std::move(config)), quit, std::move(announce), connections,
                       std::move(*access_rules)};
  if (front == SourceType::Http) co_return co_await RunHttpFront(std::move(context));
  if (front == SourceType::Mixed) co_return co_await RunMixedFront(std::move(context));
  co_return co_await RunSocksFront(std::move(context));
}

}  // namespace quorvan
