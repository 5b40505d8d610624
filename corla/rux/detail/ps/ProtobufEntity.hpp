#pragma once
// What every protobuf-backed entity of a structure does the same way: the message as its only
// storage, clone, copy, the key operations and the bytes. A generated entity class derives from
// ProtobufEntity<Its own class, the structure class, the structure's message> alone (naming the
// two virtual bases again would make every inherited name ambiguous for g++) and adds the
// accessors and the child entities of its nested members.
//
// The message is held by a shared pointer. An entity that made its message owns it; a view made
// on someone else's message (`Impl(Message*)`) owns nothing and is valid while that message lives;
// child entities and array views share ownership of their parent's message through aliasing
// pointers, so they stay valid after the parent entity is gone.
//
// The member definitions are in ProtobufEntity.ipp, instantiated explicitly once per structure
// next to the generated accessors; this header only needs the message declared.

#include <memory>
#include <string>

#include "corla/rux/detail/ps/RuxDataEntity.hpp"

namespace vantor::corla::rux::detail::ps {

template <class Impl, class T, class Msg>
class ProtobufEntity : public virtual T, public virtual RuxDataEntity<T> {
 public:
  using Interface = T;
  using Message = Msg;

  // Entities have identity: a value copy goes through copy(), clone() or the structure class's
  // assignment, never through copying the shared message.
  ProtobufEntity(const ProtobufEntity&) = delete;
  ProtobufEntity& operator=(const ProtobufEntity&) = delete;

  // The message that holds every member; never null. Request/reply code copies it or fills it
  // directly.
  const std::shared_ptr<Msg>& message() const { return message_; }

  // The required members that are not set, as protobuf names them; empty when every one is.
  std::string missingRequiredMembers() const;

  // True when something besides this entity holds one of its nested entities (or one of theirs),
  // which therefore must not be used again for another sample. Entities with nested members
  // override it.
  virtual bool viewsHeldElsewhere() const { return false; }

  // A new entity set member by member from this one: every member of the clone is present.
  std::unique_ptr<T> clone() const override;
  bool keyEquals(const T& other) const override;
  // No member is a key: a new default entity.
  std::unique_ptr<T> cloneKey() const override;
  bool hasKey() const override;

  bool toByteArray(zmq::message_t& out) const override;
  bool toByteArray(std::string& out) const override;
  bool fromByteArray(const std::string& bytes) override;
  bool fromByteArray(const void* bytes, std::size_t size) override;
  // All or nothing: a value that a setter refuses leaves this entity unchanged.
  void copy(const T& other) override;

 protected:
  explicit ProtobufEntity(std::shared_ptr<Msg> message);
  ~ProtobufEntity() override;

  // Shared ownership of `message` for a view of its sub-message `part`.
  template <class Part>
  std::shared_ptr<Part> share(Part* part) const {
    return std::shared_ptr<Part>(message_, part);
  }

 private:
  std::shared_ptr<Msg> message_;
};

}  // namespace vantor::corla::rux::detail::ps
