/*
 * Looks up recorded figures and prints them twice: as an aligned table for people and as BENCH
 * lines for scripts. Print gives each figure a sort key built from the order in which names and
 * paths first appear, sorts pointers to the figures, and walks the same sorted rows for both
 * forms.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

namespace zeq::bench {
namespace {

std::string TableValue(const Figure& figure) {
  if (!figure.value) return figure.missing;
  const double value = *figure.value;
  if (std::fabs(value) < 10) return fmt::format("{:.3f}", value);
  if (std::fabs(value) < 1000) return fmt::format("{:.1f}", value);
  return fmt::format("{:.0f}", value);
}

}  // namespace

// Empty both when no such figure exists and when it was recorded without a value; with duplicates,
// the first one added counts.
std::optional<double> Report::Value(const std::string& name, const std::string& path) const {
  const auto found = std::find_if(figures_.begin(), figures_.end(),
                                  [&](const Figure& figure) { return figure.name == name && figure.path == path; });
  return found == figures_.end() ? std::nullopt : found->value;
}

void Report::Print() const {
  // Rows of one figure together, paths in the order they first appear, each
  // ratio after the figures it divides.
  std::vector<std::string> names;
  std::vector<std::string> paths;
  // Returns the key's position in `seen`, appending it on first sight, so ranks follow the order
  // of insertion and not the alphabet.
  const auto rank = [](std::vector<std::string>& seen, const std::string& key) {
    const auto found = std::find(seen.begin(), seen.end(), key);
    if (found != seen.end()) return found - seen.begin();
    seen.push_back(key);
    return static_cast<std::ptrdiff_t>(seen.size() - 1);
  };
  constexpr std::string_view kRatioSuffix = "_ratio";
  struct Row {
    std::ptrdiff_t name_rank;
    bool is_ratio;
    std::ptrdiff_t path_rank;
    // Points into figures_, which this const method leaves unchanged, so the pointers hold through
    // both loops.
    const Figure* figure;
  };
  std::vector<Row> rows;
  for (const auto& figure : figures_) {
    const bool is_ratio = figure.name.ends_with(kRatioSuffix);
    // Stripping the suffix gives "new_tunnels_ratio" the same name rank as "new_tunnels", which
    // keeps the two together.
    const auto base = is_ratio ? figure.name.substr(0, figure.name.size() - kRatioSuffix.size()) : figure.name;
    rows.push_back({rank(names, base), is_ratio, rank(paths, figure.path), &figure});
  }
  // false sorts before true, so plain figures precede their ratios; rows with equal keys keep the
  // order they were added in.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::tie(a.name_rank, a.is_ratio, a.path_rank) < std::tie(b.name_rank, b.is_ratio, b.path_rank);
  });

  // The starting widths are the lengths of the headings "figure" and "path", so short entries
  // cannot make a column narrower than its heading.
  std::size_t name_width = 6;
  std::size_t path_width = 4;
  for (const auto& figure : figures_) {
    name_width = std::max(name_width, figure.name.size());
    path_width = std::max(path_width, figure.path.size());
  }
  fmt::print("\n{:<{}}  {:<{}}  {:>10}  {:<11}  {}\n", "figure", name_width, "path", path_width, "value", "unit",
             "note");
  fmt::print("{}\n", std::string(name_width + path_width + 40, '-'));
  for (const auto& row : rows) {
    const Figure* figure = row.figure;
    fmt::print("{:<{}}  {:<{}}  {:>10}  {:<11}  {}\n", figure->name, name_width, figure->path, path_width,
               TableValue(*figure), figure->unit, figure->note);
  }
  fmt::print("\n");
  for (const auto& row : rows) {
    const Figure* figure = row.figure;
    // Three decimals at every size, unlike the table: 12345.6 is 12345.600 here.
    const auto value = figure->value ? fmt::format("{:.3f}", *figure->value) : figure->missing;
    fmt::print("BENCH name={} path={} value={} unit={}\n", figure->name, figure->path, value, figure->unit);
  }
  std::fflush(stdout);
}

}  // namespace zeq::bench
