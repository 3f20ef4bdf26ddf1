// The figures of one run: a table for people, then one line per figure for
// scripts:
//   BENCH name=<figure> path=<path> value=<number|unsupported|failed> unit=<unit>
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zeq::bench {

struct Figure {
  Figure(std::string figure_name, std::string figure_path, std::string figure_unit, std::string figure_note,
         std::optional<double> figure_value = std::nullopt)
      : name(std::move(figure_name)),
        path(std::move(figure_path)),
        value(figure_value),
        unit(std::move(figure_unit)),
        note(std::move(figure_note)) {}

  std::string name;  // machine name, e.g. "connect_upload"
  std::string path;  // "direct", "quorvan-socks5", "quorvan-http"
  std::optional<double> value;
  std::string unit;
  // Shown in the table: the target, the ratio to the direct path, or why
  // there is no value.
  std::string note;
  // The machine line's value when there is none: "unsupported" or "failed".
  std::string missing = "failed";
};

class Report {
 public:
  void Add(Figure figure) { figures_.push_back(std::move(figure)); }
  std::optional<double> Value(const std::string& name, const std::string& path) const;
  void Print() const;

 private:
  std::vector<Figure> figures_;
};

}  // namespace zeq::bench
