#include "app/ui_dump.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dialog_host.h"
#include "platform/file_system.h"

namespace velmora {

namespace {

std::string Utf8(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  return std::string(utf8.data(), utf8.length());
}

std::string RectText(const wxRect& rect) {
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", rect.x, rect.y, rect.width,
                rect.height);
  return text;
}

void Line(std::string* out, const std::string& key, const std::string& value) {
  *out += key;
  *out += '=';
  *out += value;
  *out += '\n';
}

// How often the hook looks for a request.
constexpr int kDumpPollMs = 50;

// Writes the dump of `dialog` to `path`, replaced as a whole so a reader
// never sees half a dump.
void WriteUiDump(wxDialog* dialog, const std::string& path, unsigned sequence) {
  std::string out;
  Line(&out, "sequence", std::to_string(sequence));
  Line(&out, "title", Utf8(dialog->GetTitle()));
  Line(&out, "shown", dialog->IsShown() ? "1" : "0");
  Line(&out, "window.rect", RectText(dialog->GetScreenRect()));
  const wxSize client = dialog->GetClientSize();
  Line(&out, "client.size",
       std::to_string(client.x) + "," + std::to_string(client.y));

  for (wxWindow* child : dialog->GetChildren()) {
    const int id = child->GetId();
    if (id < 1000) continue;
    const std::string key = "item." + std::to_string(id);
    Line(&out, key + ".rect", RectText(child->GetScreenRect()));
    Line(&out, key + ".enabled", child->IsEnabled() ? "1" : "0");
    Line(&out, key + ".tooltip", Utf8(child->GetToolTipText()));
    if (auto* text = dynamic_cast<wxTextCtrl*>(child)) {
      Line(&out, key + ".text", Utf8(text->GetValue()));
    } else if (auto* choice = dynamic_cast<wxChoice*>(child)) {
      Line(&out, key + ".selection", std::to_string(choice->GetSelection()));
      std::string items;
      for (unsigned i = 0; i < choice->GetCount(); ++i) {
        if (i > 0) items += '|';
        items += Utf8(choice->GetString(i));
      }
      Line(&out, key + ".items", items);
    } else if (auto* list = dynamic_cast<wxListCtrl*>(child)) {
      std::string columns;
      for (int c = 0; c < list->GetColumnCount(); ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        list->GetColumn(c, column);
        if (c > 0) columns += '|';
        columns += Utf8(column.GetText()) + ":" +
                   std::to_string(list->GetColumnWidth(c));
      }
      Line(&out, key + ".columns", columns);
      const long count = list->GetItemCount();
      Line(&out, key + ".rows", std::to_string(count));
      for (long row = 0; row < count; ++row) {
        std::string cells;
        for (int c = 0; c < list->GetColumnCount(); ++c) {
          if (c > 0) cells += '\t';
          cells += Utf8(list->GetItemText(row, c));
        }
        Line(&out, key + ".row." + std::to_string(row), cells);
      }
    } else if (auto* status = dynamic_cast<wxStatusBar*>(child)) {
      (void)status;
    } else {
      Line(&out, key + ".text", Utf8(child->GetLabel()));
    }
  }

  for (wxWindow* child : dialog->GetChildren()) {
    auto* status = dynamic_cast<wxStatusBar*>(child);
    if (status == nullptr) continue;
    Line(&out, "status.rect", RectText(status->GetScreenRect()));
    for (int i = 0; i < status->GetFieldsCount(); ++i) {
      wxRect field;
      status->GetFieldRect(i, field);
      Line(&out, "status." + std::to_string(i), Utf8(status->GetStatusText(i)));
      Line(&out, "status." + std::to_string(i) + ".width",
           std::to_string(field.width));
    }
  }

  // The test that asked for the dump fails on a missing file by itself.
  (void)platform::ReplaceFileContents(platform::RealFileSystem(), path, out);
}

}  // namespace

UiDumpHook::UiDumpHook(wxDialog* dialog) : dialog_(dialog) {
  const char* path = std::getenv("VELMORA_UI_DUMP");
  if (path == nullptr || *path == '\0') return;
  path_ = path;
  requests_ = std::make_unique<platform::DumpRequests>(path_);
  Start(kDumpPollMs);
}

UiDumpHook::~UiDumpHook() { Stop(); }

void UiDumpHook::Notify() {
  if (!requests_ || !requests_->Take()) return;
  WriteUiDump(dialog_, path_, ++sequence_);
}

}  // namespace velmora
