// What the information sheets show, without a screen: the pages of an array, a SCSI
// device, a host adapter, a channel and a spare, each as a caption, a title with a
// picture, labelled fields and groups, with the visibility rules applied. One widget
// draws any page; the sheet of an object is its list of pages.
//
// What a caller may rely on: pages are built from the object's information record
// when called (a sheet builds them once, so reopening never adds lines twice); an
// object without a record gives no pages. Labels are the dialogs' own texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmr::console::config {

class RUIData;

struct InfoField {
  std::string label;
  std::string value;
  bool visible = true;
};

struct InfoGroup {
  std::string caption;
  std::vector<InfoField> fields;
  std::vector<std::string> lines;  // a list (members, RAID usage, protected arrays)
  int progress = -1;               // a progress bar 0..100 when not negative
  bool visible = true;
};

struct InfoPage {
  std::string caption;
  std::string title;
  int32_t picture = 0;
  std::vector<InfoField> fields;
  std::vector<InfoGroup> groups;
  // The field of this label, or nullptr (for tests and widgets that look one up).
  const InfoField* Field(const std::string& label) const;
  const InfoGroup* Group(const std::string& caption) const;
};

// The pages of the object's information sheet, in order (array: Description, Status;
// device: Description, Status; adapter: Description, Capabilities and, for a
// battery-backed adapter, Battery) or the single
// page of a channel's or spare's information dialog. Empty for other objects.
std::vector<InfoPage> InformationPages(RUIData* object);
// The caption of the sheet or dialog: "Array Information", "SCSI Information",
// "Controller Information", "Channel Information", "Spare Information", and the
// enclosure sheet's "Information..."; empty for other objects.
std::string InformationCaption(RUIData* object);

// The buttons of an information sheet: button 0 is OK, button 1 Cancel.
class InfoSheetButtons {
 public:
  // 0 for a button number other than 0 or 1.
  int EnableButton(int button, bool enable);
  int SetButtonText(int button, const std::string& text);
  bool IsButtonEnabled(int button) const;
  const std::string& ButtonText(int button) const;
  // No Apply; OK off; Cancel reads "Close".
  void MakeInformationSheet();
  bool ApplyShown() const { return apply_; }

 private:
  bool enabled_[2] = {true, true};
  std::string text_[2];
  bool apply_ = true;
};

}  // namespace vmr::console::config
