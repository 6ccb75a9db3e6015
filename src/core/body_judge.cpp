/*
 * Judges a body chunk by chunk against an expected size, digests and an optional rule. BodyJudge
 * builds one validator for each check that was asked for, size first, passes the chunks to them
 * through admit() and collects the verdicts once the body has ended. present_and_right() runs the
 * same judge over a file on disk after comparing its size. Validators carry running state, so a
 * judge serves one body only.
 */
#include "core/body_judge.h"

#include "core/digest.h"
#include "core/picture_bytes.h"
#include "core/text.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

class SizeValidator : public BodyValidator {
 public:
  SizeValidator(std::optional<uint64_t> expected, uint64_t cap) : expected_(expected), cap_(cap) {}
  bool write(std::string_view chunk) override {
    received_ += chunk.size();
    // The bound is inclusive: with 11 expected, 11 bytes received still pass and the 12th stops
    // the transfer.
    return received_ <= expected_.value_or(cap_);
  }
  std::optional<Error> verdict() override {
    if (!expected_) {
      if (received_ > cap_) return fail(ErrorKind::Integrity, "файл больше " + bytes_genitive_ru(cap_));
      return std::nullopt;
    }
    // A body that ends too early never trips write(), so a shortfall is found only here.
    if (received_ != *expected_)
      return fail(ErrorKind::Integrity, size_mismatch_text(received_, *expected_));
    return std::nullopt;
  }

 private:
  std::optional<uint64_t> expected_;
  uint64_t cap_;
  uint64_t received_ = 0;
};

class DigestValidator : public BodyValidator {
 public:
  DigestValidator(DigestStream::Kind kind, std::string want) : digest_(kind), want_(std::move(want)) {}
  bool write(std::string_view chunk) override {
    digest_.update(chunk);
    return true;
  }
  std::optional<Error> verdict() override {
    // hex() finishes the stream and starts it afresh, so the verdict is to be asked once for a
    // body.
    if (iequals_ascii(digest_.hex(), want_)) return std::nullopt;
    return fail(ErrorKind::Integrity, "файл не совпал с контрольной суммой");
  }

 private:
  DigestStream digest_;
  std::string want_;
};

class PictureValidator : public BodyValidator {
 public:
  bool write(std::string_view chunk) override {
    bytes_.append(chunk);
    return true;
  }
  std::optional<Error> verdict() override {
    if (picture_is_whole(bytes_)) return std::nullopt;
    return fail(ErrorKind::Integrity, "файл не похож на картинку");
  }

 private:
  std::string bytes_;
};

class PictureRule : public BodyRule {
 public:
  std::unique_ptr<BodyValidator> validator() const override { return std::make_unique<PictureValidator>(); }
};

}  // namespace

std::shared_ptr<const BodyRule> whole_picture_rule() {
  // The rule has no state of its own, so one shared instance serves all callers; the bytes live in
  // the validators it makes.
  static const auto rule = std::make_shared<const PictureRule>();
  return rule;
}

std::string size_mismatch_text(uint64_t received, uint64_t expected) {
  // The participle agrees with the count: "получен 21 байт", "получено 22 байта".
  return std::string(plural_ru(received, "получен ", "получено ", "получено ")) + bytes_ru(received) + " вместо " +
         std::to_string(expected);
}

bool present_and_right(const fs::path& path, const ExpectedBody& want) {
  // One stat: file_size fails for anything but a regular file. Thousands of
  // files are checked before every launch.
  std::error_code ec;
  const uint64_t size = fs::file_size(path, ec);
  if (ec) return false;
  // With nothing asked for, 5 bytes on disk are accepted unread and 0 bytes are refused; with a
  // digest given, an empty file goes on to be hashed.
  const bool judged = want.sha1 || want.sha512 || want.rule;
  // Without a size an empty file counts only when a check vouches for it.
  if (want.size ? size != *want.size : (size == 0 && !judged)) return false;
  if (!judged) return true;
  // The size is known to be right; the cap only keeps the judge from stopping.
  BodyJudge judge(want, size);
  platform::FileReader in(path);
  if (in.error()) return false;
  std::string buf(size_t{1} << 16, '\0');
  for (;;) {
    const long n = in.read(buf.data(), buf.size());
    if (n < 0) return false;
    if (n == 0) break;
    // A file that grew after the stat passes the bound here and is refused.
    if (!judge.admit(std::string_view(buf.data(), static_cast<size_t>(n)))) return false;
  }
  return !judge.verdict();
}

BodyJudge::BodyJudge(const ExpectedBody& want, uint64_t cap) {
  validators_.push_back(std::make_unique<SizeValidator>(want.size, cap));
  if (want.sha1) validators_.push_back(std::make_unique<DigestValidator>(DigestStream::Kind::Sha1, *want.sha1));
  if (want.sha512) validators_.push_back(std::make_unique<DigestValidator>(DigestStream::Kind::Sha512, *want.sha512));
  if (want.rule) validators_.push_back(want.rule->validator());
}

bool BodyJudge::admit(std::string_view chunk) {
  received_ += chunk.size();
  bool go_on = true;
  // write() stands left of && so that a validator still sees the chunk after another has said no.
  for (auto& v : validators_) go_on = v->write(chunk) && go_on;
  return go_on;
}

std::optional<Error> BodyJudge::verdict() {
  // The order in which the constructor added the validators decides which cause is reported.
  for (auto& v : validators_)
    if (auto e = v->verdict()) return e;
  return std::nullopt;
}

}  // namespace ostrel
