// The list box's entries, held as one block of bytes.
#include "ui/platform/entry_model.h"

#include "ui/platform/internal.h"

namespace plat {

// Stores the entries' bytes end to end in one string, with each entry's end offset beside it, and
// decodes a row only when a view asks for it. "ab" and "cde" become "abcde" with ends 2 and 5, so
// row 1 is the slice from 2 to 5. Reset replaces the whole content between the model's reset
// signals.
void EntryModel::Reset(std::span<const std::string> entries, std::span<const std::size_t> order) {
  beginResetModel();
  std::size_t total = 0;
  for (const std::string& entry : entries) total += entry.size();
  std::string bytes;
  std::vector<std::size_t> ends;
  bytes.reserve(total);
  ends.reserve(entries.size());
  const auto add = [&](const std::string& entry) {
    bytes += entry;
    ends.push_back(bytes.size());
  };
  // An empty order keeps the entries as given. Otherwise it lists indices into entries, each below
  // entries.size(): {2, 0} puts the third entry first.
  if (order.empty()) {
    for (const std::string& entry : entries) add(entry);
  } else {
    for (std::size_t at : order) add(entries[at]);
  }
  bytes_ = std::move(bytes);
  ends_ = std::move(ends);
  ++generation_;
  endResetModel();
}

// The view points into bytes_, so it must not be kept across a Reset.
std::string_view EntryModel::Text(int row) const {
  if (row < 0 || row >= Count()) return {};
  const std::size_t begin = row == 0 ? 0 : ends_[static_cast<std::size_t>(row) - 1];
  return std::string_view(bytes_).substr(begin, ends_[static_cast<std::size_t>(row)] - begin);
}

int EntryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant EntryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return Decode(Text(index.row()));
  return {};
}

Qt::ItemFlags EntryModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

}  // namespace plat
