// What a downloaded body must be to become the file: its size and digests,
// each a validator that sees every chunk as it arrives and gives its verdict at
// the end. The judge also bounds the body: past the expected size (or, without
// one, a cap) nothing more is read.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel {

class BodyRule;

struct ExpectedBody {
  std::optional<uint64_t> size{};
  std::optional<std::string> sha1{};    // hexadecimal, any case
  std::optional<std::string> sha512{};  // hexadecimal, any case
  // A check composed onto the size and digests (a picture, a signature).
  std::shared_ptr<const BodyRule> rule{};
};

// Whether `path` is a regular file of the expected size (without a size, a
// digest or a rule: not empty) that passes the digests and the rule, those
// given: the file is there and right. The file is read once, whatever the
// number of checks, and only when its size is right.
bool present_and_right(const std::filesystem::path& path, const ExpectedBody& want);

// The cause when a body's length is not the expected size:
// "получено 10 байт вместо 11" ("получен 1 байт", "получен 21 байт").
std::string size_mismatch_text(uint64_t received, uint64_t expected);

class BodyValidator {
 public:
  virtual ~BodyValidator() = default;
  // False when the body can no longer pass: reading it on is of no use.
  virtual bool write(std::string_view chunk) = 0;
  // The cause when the whole body fails, an error of kind Integrity.
  virtual std::optional<Error> verdict() = 0;
};

// A check that one kind of body must pass beside its size and digests; each
// body judged, and each file on disk, gets a validator of its own.
class BodyRule {
 public:
  virtual ~BodyRule() = default;
  virtual std::unique_ptr<BodyValidator> validator() const = 0;
};

// The body is one whole picture (picture_bytes.h); otherwise
// "файл не похож на картинку". It is kept in memory until the verdict, so a
// job with this rule bounds its body as a picture is bounded.
std::shared_ptr<const BodyRule> whole_picture_rule();

class BodyJudge {
 public:
  // `cap` bounds a body of unknown size.
  BodyJudge(const ExpectedBody& want, uint64_t cap);
  // False once the body cannot pass (past its bound): stop the transfer.
  bool admit(std::string_view chunk);
  // After the last chunk: the first validator's cause, in the order size,
  // SHA-1, SHA-512, the rule; nothing when every one passes.
  std::optional<Error> verdict();
  uint64_t received() const { return received_; }

 private:
  std::vector<std::unique_ptr<BodyValidator>> validators_;
  uint64_t received_ = 0;
};

}  // namespace ostrel
