#pragma once
// Plain-text tables with columns aligned by display width:
//
//   NAME         | TYPE | STATUS
//   -------------+------+--------
//   tarnwick-dev | k3d  | running
//
// Rendering is pure and returns an error instead of printing something
// misaligned.

#include <expected>
#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace platform::term {

struct TableOptions {
  bool header_row = false;        // the first row is a header: drawn bold (with colour) and underlined by a rule
  std::string separator = " | ";  // between columns; the header rule uses "-+-" in its place
  bool boxed = false;             // frame the whole table in a box
};

// The rows as aligned text, one line per row, each ending in "\n". No rows
// gives an empty text. Fails when rows have different numbers of cells, when
// every row is empty, or when a cell holds a line break. color controls the
// header style only; cells keep whatever styling they carry.
std::expected<std::string, errors::Error> RenderTable(const std::vector<std::vector<std::string>>& rows,
                                                      const TableOptions& options = {}, bool color = false);

// Renders with the stream's colour setting and prints the result; prints
// nothing and returns the error when rendering fails.
errors::Error PrintTable(IOStreams& io, const std::vector<std::vector<std::string>>& rows,
                         const TableOptions& options = {});

}  // namespace platform::term
