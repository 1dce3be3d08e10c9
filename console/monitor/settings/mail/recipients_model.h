// The e-mail setup's recipient list page and recipient form. Every change reaches
// the notification manager at once through the console's binding; Cancel puts back
// the recipients read when the page was built, in their order.
//
// What a caller may rely on: the list always shows what the manager holds after a
// command (a Modify whose new recipient cannot be added puts the old one back, in
// the manager and in the list); no more than the manager's 20 recipients are ever
// added; addresses are compared without regard to case, as the manager removes them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "notify/pen_records.h"

namespace vmr::console {

class RHeraldLink;

using Recipient = notify::PenMailAbonent;

inline constexpr uint8_t kRecipientCritical = 1;
inline constexpr uint8_t kRecipientWarning = 2;
inline constexpr uint8_t kRecipientInformational = 4;
inline constexpr int kRecipientLimit = static_cast<int>(notify::kMaxRecipients);

std::string RecipientAddress(const Recipient& r);
std::string RecipientNickname(const Recipient& r);
uint8_t RecipientMask(const Recipient& r);
uint32_t RecipientDelay(const Recipient& r);
Recipient MakeRecipient(const std::string& nickname, const std::string& address, uint8_t mask,
                        uint32_t delay);
bool SameAddress(const std::string& a, const std::string& b);

// The manager's recipient list as the page uses it.
class RecipientBook {
 public:
  virtual ~RecipientBook() = default;
  virtual bool Count(uint32_t* count) = 0;
  virtual bool Read(uint8_t* buffer, size_t size) = 0;
  virtual bool Add(const Recipient& r) = 0;
  // Removes the recipient with this address (compared without regard to case).
  virtual bool Remove(const std::string& address) = 0;
  // Why the last change failed, as the administrator reads it (empty: no reason known).
  virtual std::string LastFailure() const { return {}; }
};

// The list through the console's binding. The manager keeps recipients only beside
// stored connection settings: a first recipient while none are stored (a new data
// folder) has `store_settings` store the ones shown first.
class HeraldRecipientBook : public RecipientBook {
 public:
  explicit HeraldRecipientBook(RHeraldLink* link) : link_(link) {}
  bool Count(uint32_t* count) override;
  bool Read(uint8_t* buffer, size_t size) override;
  bool Add(const Recipient& r) override;
  bool Remove(const std::string& address) override;
  // The catalogue's text of the manager's answer to the last change.
  std::string LastFailure() const override;

  std::function<bool()> store_settings;

 private:
  RHeraldLink* link_;
  uint32_t last_status_ = 0;  // the manager's answer to the last change; 0 when it gave none
  std::string failure_;       // the console's own failure in the last change, said instead
};

enum class RecipientSort { kNone = 0, kNickname = 1, kAddress = 2 };

struct RecipientDetails {
  std::string nickname, address;
  std::string delay;  // all three texts empty without a selection
  // Shown (indeterminate) for each severity of the mask; all off without a selection.
  bool critical = false, warning = false, informational = false;
  bool boxes_enabled = false;
};

class RecipientsModel {
 public:
  // Reads the recipients (none when the count cannot be read). `book` may be null.
  explicit RecipientsModel(RecipientBook* book);

  const std::vector<Recipient>& Rows() const { return rows_; }
  int Selected() const { return selected_; }
  void Select(int row) { selected_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1; }
  // Column texts: nickname, "Yes"/"No" (immediate), address.
  static std::string ColumnText(const Recipient& r, int column);
  void SortBy(int column);
  RecipientDetails Details() const;
  bool CanAdd() const { return static_cast<int>(rows_.size()) < kRecipientLimit; }
  bool CanModify() const { return selected_ >= 0; }

  // Each answers 0 or the id of the message to show; FailureReason() then says why.
  uint32_t Add(const Recipient& r);
  uint32_t Modify(const Recipient& edited);
  uint32_t Remove();
  // Restores the recipients read at construction.
  void Cancel();
  // Why the last Add or Modify failed (empty when no reason is known).
  const std::string& FailureReason() const { return failure_; }

 private:
  void Insert(const Recipient& r, bool select);
  int FindRow(const std::string& address) const;
  void Resort();

  RecipientBook* link_;
  std::string failure_;
  std::vector<Recipient> original_;
  std::vector<Recipient> rows_;
  int selected_ = -1;
  RecipientSort sort_ = RecipientSort::kNone;
};

enum class RecipientFormMode { kAdd = 0, kModify = 1, kRemove = 2 };
enum class RecipientField { kNone, kNickname, kAddress, kDelay, kCritical };

class RecipientFormModel {
 public:
  RecipientFormModel(RecipientFormMode mode, const Recipient& record);

  RecipientFormMode Mode() const { return mode_; }
  std::string Title() const;
  bool Editable() const { return mode_ != RecipientFormMode::kRemove; }

  std::string nickname, address;
  std::string delay;  // all three texts empty without a selection
  bool critical = false, warning = false, informational = false;

  bool DelayEnabled() const { return delay_enabled_; }
  bool DelayShown() const { return Editable() && delay_enabled_; }
  // The "Enabled" box: a delay sends critical events only.
  void SetDelayEnabled(bool enabled);
  // A severity box clicked: remembered while the delay is off; critical stays on
  // while it is on.
  void SetSeverity(uint8_t bit, bool on);
  bool SeverityEnabled(uint8_t bit) const;

  // Validates; `stored` are the manager's recipients (duplicates refused when adding).
  uint32_t Validate(const std::vector<Recipient>& stored, RecipientField* field);
  // The record of a validated form.
  Recipient Result() const;
  static std::string Message(uint32_t id);

 private:
  RecipientFormMode mode_;
  std::string original_address_;
  bool delay_enabled_ = false;
  bool remembered_[3] = {false, false, false};  // critical, warning, informational
  uint32_t delay_value_ = 0;
};

}  // namespace vmr::console
