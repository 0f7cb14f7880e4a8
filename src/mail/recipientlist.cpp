/*
 * Keeps addresses in the order added; First() rewinds a shared cursor and Next() advances it.
 */
#include "mail/recipientlist.h"

namespace mail {

void CRecipientList::Add(const QString& address) { items_.push_back(address); }

const QString* CRecipientList::First() {
  next_ = 0;
  return Next();
}

const QString* CRecipientList::Next() {
  // Null past the last address, or on an empty list.
  if (next_ >= items_.size()) return nullptr;
  return &items_[next_++];
}

}  // namespace mail
