/*
 * Draws the cluster table and formats its creation times. ShowClusterList builds a header row and
 * one row per cluster, with name and status already painted, and hands them to the table renderer.
 * If that fails, the same rows are printed as padded plain columns.
 */
#include "internal/cluster/ui/service.h"

#include "internal/cluster/ui/names.h"

#include <ctime>

#include "internal/shared/ui/tables.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/term/table.h"

namespace tarnwick::cluster::ui {

namespace term = platform::term;
using platform::errors::Sprintf;

std::string FormatCreatedAt(models::TimePoint t) {
  if (models::IsZeroTime(t)) return "0001-01-01 00:00";
  // Floor to whole seconds so times before 1970 land on the right minute.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  const std::time_t tt = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // A time whose year does not fit in std::tm makes gmtime_r fail, and it then prints like the
  // zero time.
  if (gmtime_r(&tt, &tm) == nullptr) return "0001-01-01 00:00";
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  return Sprintf("%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

void DisplayService::ShowClusterList(const std::vector<ClusterDisplayInfo>& clusters, term::IOStreams& out) const {
  if (clusters.empty()) {
    out.Print("No clusters found.\n");
    return;
  }

  // Row 0 is the header, and every row needs all five cells because the fallback below reads
  // row[0] to row[4].
  std::vector<std::vector<std::string>> rows{{"NAME", "TYPE", "STATUS", "NODES", "CREATED"}};
  for (const auto& cluster : clusters) {
    rows.push_back({
        term::Paint(Shown(cluster.Name), term::Style{.bold = true}, out.ColorEnabled()),
        Shown(cluster.Type),
        shared::ui::GetStatusColor(out, cluster.Status)(Shown(cluster.Status)),
        std::to_string(cluster.NodeCount),
        FormatCreatedAt(cluster.CreatedAt),
    });
  }

  // The table is what the user asked for: --silent leaves it (narration
  // only is dropped).
  auto table = term::RenderTable(rows, term::TableOptions{.header_row = true}, out.ColorEnabled());
  if (table) {
    out.PrintData(*table);
    return;
  }

  // Printf widths count escape bytes too, so the painted cells, name and status, are stripped
  // before padding; otherwise coloured columns would not line up.
  std::string plain;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    const bool data = i > 0;
    plain += Sprintf("%-17s %-8s %-10s %-6s %s\n", data ? term::StripAnsi(row[0]) : row[0], row[1],
                     data ? term::StripAnsi(row[2]) : row[2], row[3], row[4]);
  }
  out.PrintData(plain);
}

}  // namespace tarnwick::cluster::ui
