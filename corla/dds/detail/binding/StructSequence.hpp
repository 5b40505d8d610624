#pragma once
// A member of a sample that is a sequence of structures, handed out as data entities that view its
// elements.
//
// Setting the sequence builds the new elements apart and only then puts them in the sample: the
// values given may be views of the current elements (an entity set from its own getter), and a
// refused value leaves the sequence as it was. The elements that the sample held before move into
// storage that their views share, so a view handed out earlier stays valid and keeps showing the
// values it was made with.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corla/CorlaException.hpp"

namespace vantor::corla::dds::detail::binding {

// ST is the DDS data entity of the element type.
template <class ST>
class StructSequence {
 public:
  using Interface = typename ST::Interface;
  using DdsType = typename ST::DdsType;

  // `elements` lies in the sample that `owner` keeps alive.
  StructSequence(std::shared_ptr<void> owner, std::vector<DdsType>& elements)
      : owner_(std::move(owner)), elements_(&elements), storage_(newStorage()), views_(viewsOf(elements, storage_)) {}
  StructSequence(const StructSequence&) = delete;
  StructSequence& operator=(const StructSequence&) = delete;

  // The views of the current elements, in element order.
  std::vector<std::shared_ptr<Interface>> get() const { return views_; }

  // As many elements as `values`, each assigned from its value through the accessors of the
  // interface. No value may be null.
  void assign(const std::vector<std::shared_ptr<Interface>>& values, const char* member) {
    for (const auto& value : values) {
      if (!value) throw DataEntityNullException(std::string("Null data entity given in sequence ") + member);
    }
    auto storage = newStorage();
    std::vector<DdsType> elements(values.size());
    auto views = viewsOf(elements, storage);
    for (std::size_t i = 0; i < values.size(); ++i) static_cast<Interface&>(*views[i]) = *values[i];
    replace(std::move(elements), std::move(storage), std::move(views));
  }

  // Copies of `samples`, element by element.
  void assignFromDds(const std::vector<DdsType>& samples) {
    auto storage = newStorage();
    std::vector<DdsType> elements(samples);
    auto views = viewsOf(elements, storage);
    replace(std::move(elements), std::move(storage), std::move(views));
  }

 private:
  // What the views of one generation of elements share: the sample, and the elements themselves
  // once the sample holds newer ones.
  struct Storage {
    std::shared_ptr<void> owner;
    std::vector<DdsType> retired;
  };

  std::shared_ptr<Storage> newStorage() const { return std::make_shared<Storage>(Storage{owner_, {}}); }

  // Moving a vector keeps its buffer, so views made over `elements` stay valid where they go.
  static std::vector<std::shared_ptr<Interface>> viewsOf(std::vector<DdsType>& elements,
                                                         const std::shared_ptr<Storage>& storage) {
    std::vector<std::shared_ptr<Interface>> views;
    views.reserve(elements.size());
    for (DdsType& element : elements)
      views.push_back(std::make_shared<ST>(std::shared_ptr<DdsType>(storage, &element)));
    return views;
  }

  void replace(std::vector<DdsType>&& elements, std::shared_ptr<Storage>&& storage,
               std::vector<std::shared_ptr<Interface>>&& views) noexcept {
    storage_->retired = std::move(*elements_);
    *elements_ = std::move(elements);
    storage_ = std::move(storage);
    views_ = std::move(views);
  }

  std::shared_ptr<void> owner_;
  std::vector<DdsType>* elements_;
  std::shared_ptr<Storage> storage_;
  std::vector<std::shared_ptr<Interface>> views_;
};

}  // namespace vantor::corla::dds::detail::binding
