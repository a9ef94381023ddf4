/*
 * Compares the message catalogue with a table written out here, then checks how messages are
 * filled in and printed. A template is found by its type and key together, and its placeholders
 * are filled from the arguments in order. The counts per type make the comparison work both ways,
 * so neither a lost entry nor an extra one goes unnoticed. The last test follows messages through
 * to the output, where each call adds one line.
 */
#include "internal/shared/ui/messages/templates.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tarnwick::shared::ui::messages {
namespace {

using namespace std::chrono_literals;

// The expected bytes, with the emoji variation selector spelled out as an
// escape so that its presence is visible here.
struct Entry {
  MessageType type;
  // Unique within its type, not on its own: a lookup needs the type as well.
  const char* key;
  const char* text;
};
// Entries with the variation selector have two spaces after it, those with another emoji have one.
// The spaces are part of the expected bytes, so keep them when editing.
const Entry kCatalogue[] = {
    {MessageInfo, "operation_start", "\U0001F4E6 Starting %s on cluster: %s"},
    {MessageInfo, "operation_progress", "\U0001F504 %s - %s"},
    {MessageInfo, "checking", "\U0001F50D %s"},
    {MessageInfo, "connecting", "\U0001F517 Connecting to %s"},
    {MessageInfo, "downloading", "\U0001F4E5 Downloading %s"},
    {MessageInfo, "installing", "\u2699\uFE0F  Installing %s"},
    {MessageInfo, "configuring", "\u2699\uFE0F  Configuring %s"},
    {MessageInfo, "validating", "\u2714\uFE0F  Validating %s"},
    {MessageInfo, "waiting", "\u23F3 Waiting for %s"},
    {MessageInfo, "next_steps", "\U0001F680 Next Steps:"},
    {MessageSuccess, "operation_complete", "\u2705 %s completed successfully!"},
    {MessageSuccess, "installation_complete", "\u2705 %s installation completed successfully!"},
    {MessageSuccess, "step_complete", "\u2705 %s completed (%s)"},
    {MessageSuccess, "credentials_provided", "\u2705 Credentials provided"},
    {MessageSuccess, "validation_passed", "\u2705 %s validation passed"},
    {MessageSuccess, "connection_established", "\u2705 Connection to %s established"},
    {MessageWarning, "operation_cancelled", "No %s selected. %s cancelled."},
    {MessageWarning, "step_skipped", "\u23ED\uFE0F  %s skipped: %s"},
    {MessageWarning, "partial_success", "\u26A0\uFE0F  %s completed with warnings"},
    {MessageWarning, "deprecated_feature", "\u26A0\uFE0F  %s is deprecated, consider using %s instead"},
    {MessageError, "operation_failed", "\u274C %s failed: %v"},
    {MessageError, "step_failed", "\u274C %s failed: %v (%s)"},
    {MessageError, "installation_failed", "\u274C %s installation failed: %v"},
    {MessageError, "validation_failed", "\u274C %s validation failed: %v"},
    {MessageError, "connection_failed", "\u274C Failed to connect to %s: %v"},
    {MessageError, "not_found", "\u274C %s '%s' not found"},
    {MessageError, "invalid_input", "\u274C Invalid %s: %s"},
    {MessageError, "permission_denied", "\u274C Permission denied for %s: %v"},
    {MessageError, "timeout", "\u274C %s timed out after %s"},
    {MessageWaiting, "bootstrapping", "\u23F3 Waiting %s for %s to bootstrap..."},
    {MessageWaiting, "health_check", "\u23F3 Waiting for %s to be healthy and ready..."},
    {MessageWaiting, "sync_check", "\u23F3 Waiting for %s to sync..."},
    {MessageWaiting, "resource_ready", "\u23F3 Waiting for %s resources to be ready..."},
    {MessageReport, "troubleshooting", "\U0001F527 Troubleshooting steps:"},
    {MessageReport, "summary", "\U0001F4CA %s Summary:"},
    {MessageReport, "duration", "Total Duration: %s"},
    {MessageReport, "statistics", "Steps: %d completed, %d failed, %d skipped, %d total"},
};

TEST(Templates, CatalogueIsExactAndComplete) {
  auto io = platform::term::IOStreams::ForTest();
  Templates templates = NewTemplates(*io);
  // Counts the entries of the table above for each type, for the comparison with the catalogue's
  // own sizes.
  std::map<MessageType, size_t> perType;
  for (const Entry& e : kCatalogue) {
    // Checked apart from the text, since Get answers a missing key with an empty string and not
    // with an error.
    EXPECT_TRUE(templates.Has(e.type, e.key)) << e.key;
    EXPECT_EQ(templates.Get(e.type, e.key), e.text) << e.key;
    ++perType[e.type];
  }
  // Nothing beyond the table: same number of entries for every type.
  size_t total = 0;
  for (const auto& [type, entries] : templates.All()) {
    // A type that the table lacks is looked up as 0, so entries under an unexpected type fail
    // here.
    EXPECT_EQ(entries.size(), perType[type]) << "type " << type;
    total += entries.size();
  }
  EXPECT_EQ(total, 37u);
  // Fixed numbers guard the table itself: 10 + 6 + 4 + 9 + 4 + 4 = 37. Deleting an entry from both
  // the table and the catalogue would otherwise pass. A new message needs its row, its type's
  // count and the total changed together.
  EXPECT_EQ((std::vector<size_t>{perType[MessageInfo], perType[MessageSuccess], perType[MessageWarning],
                                 perType[MessageError], perType[MessageWaiting], perType[MessageReport]}),
            (std::vector<size_t>{10, 6, 4, 9, 4, 4}));

  // A key under the wrong type is not found.
  EXPECT_FALSE(templates.Has(MessageSuccess, "installing"));
  EXPECT_EQ(templates.Get(MessageSuccess, "installing"), "");
  // An unknown key gives an empty string even when arguments are passed.
  EXPECT_EQ(templates.Format(MessageReport, "nope", "x"), "");

  // Each call builds its own, equal catalogue.
  Templates other = NewTemplates(*io);
  EXPECT_EQ(templates, other);
  // Equal content at a different address: the two objects do not share one catalogue.
  EXPECT_NE(&templates.All(), &other.All());
}

TEST(Templates, FormatFillsPlaceholders) {
  auto io = platform::term::IOStreams::ForTest();
  Templates t = NewTemplates(*io);
  // The error fills %v with its message, and the duration comes last because the template has it
  // in brackets at the end.
  EXPECT_EQ(t.Format(MessageError, "step_failed", "Argo CD", platform::errors::New("exit status 1"), "3s"),
            "\u274C Argo CD failed: exit status 1 (3s)");
  EXPECT_EQ(t.Format(MessageReport, "statistics", 3, 1, 0, 4), "Steps: 3 completed, 1 failed, 0 skipped, 4 total");
  // The duration is turned into text first, as the template takes a string: 150 seconds are 2 * 60
  // + 30, so 2m30s.
  EXPECT_EQ(t.Format(MessageReport, "duration", platform::errors::FormatDuration(150s)), "Total Duration: 2m30s");
}

TEST(Templates, DisplayOperationsPrintMessageLines) {
  auto io = platform::term::IOStreams::ForTest();
  Templates t = NewTemplates(*io);
  t.ShowOperationStart("installation", "dev");
  t.ShowOperationComplete("Installation");
  // The resource comes first and the operation second, matching the two sentences of the template.
  t.ShowOperationCancelled("cluster", "Installation");
  t.ShowResourceNotFound("cluster", "dev");
  // Messages of the waiting type are printed at the INFO level.
  t.ShowBootstrapWait("30s", "Argo CD");
  t.ShowHealthCheck("Argo CD");
  // From here on the calls take a format of their own instead of a catalogue key, so no emoji is
  // added.
  t.ShowInfo("%d applications", 4);
  t.ShowSuccess("done");
  t.ShowError("%s failed: %v", "sync", platform::errors::New("boom"));
  // Progress is printed without a level in front.
  t.ShowProgress("%s - %s", "step 1", "clone");
  // One comparison over the whole output also fixes the order of the lines and that no call prints
  // more than its own.
  EXPECT_EQ(io->OutText(),
            "INFO: \U0001F4E6 Starting installation on cluster: dev\n"
            "SUCCESS: \u2705 Installation completed successfully!\n"
            "WARNING: No cluster selected. Installation cancelled.\n"
            "ERROR: \u274C cluster 'dev' not found\n"
            "INFO: \u23F3 Waiting 30s for Argo CD to bootstrap...\n"
            "INFO: \u23F3 Waiting for Argo CD to be healthy and ready...\n"
            "INFO: 4 applications\n"
            "SUCCESS: done\n"
            "ERROR: sync failed: boom\n"
            "step 1 - clone\n");
}

}  // namespace
}  // namespace tarnwick::shared::ui::messages
