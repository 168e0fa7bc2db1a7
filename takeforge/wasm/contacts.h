// A take's plants held for the frame call: found once per take's frames and plant edits, and
// read by the character's floor steps every frame. The studio frees it with delete().
#pragma once

#include <memory>
#include <utility>

#include "clean.h"

namespace takeforge::wasm {

class TakeContacts {
 public:
  explicit TakeContacts(std::shared_ptr<const ContactsRecord> record)
      : record_(std::move(record)) {}
  const std::shared_ptr<const ContactsRecord>& record() const { return record_; }

 private:
  std::shared_ptr<const ContactsRecord> record_;
};

}  // namespace takeforge::wasm
