#pragma once
// Ordered list of e-mail addresses, each a copy owned by the list. The MIME
// composer fills it with every To and Cc address it writes; the SMTP client
// walks it for its RCPT commands.
#include <QString>

#include <cstddef>
#include <vector>

namespace mail {

class CRecipientList {
 public:
  // Appends a copy of `address` at the end.
  void Add(const QString& address);
  // The first address (or nullptr for an empty list); the element after it
  // becomes the one that Next() returns.
  const QString* First();
  // The next address, or nullptr once past the end.
  const QString* Next();

  std::size_t Count() const { return items_.size(); }
  bool IsEmpty() const { return items_.empty(); }
  const QString& At(std::size_t i) const { return items_[i]; }

 private:
  std::vector<QString> items_;
  std::size_t next_ = 0;
};

}  // namespace mail
