// The entries of a list box as one block: their bytes back to back and where each ends, so
// that a folder of many thousand forms costs a few bytes an entry beyond its names. The text
// shown is made from an entry's bytes only when the view asks for it.
#pragma once

#include <QAbstractListModel>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class EntryModel final : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // Replaces every entry, in the order of `order` (indexes into `entries`) or, when that is
  // empty, in the order given.
  void Reset(std::span<const std::string> entries, std::span<const std::size_t> order = {});
  int Count() const { return static_cast<int>(ends_.size()); }
  std::string_view Text(int row) const;  // the bytes given, or empty for a row not there
  unsigned Generation() const { return generation_; }  // moves on at every Reset

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;
  unsigned generation_ = 0;
};

}  // namespace plat
