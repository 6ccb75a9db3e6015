// The certificate authorities a client's connections trust: the system's, as
// the network library finds them, and those a PEM file adds (OSTREL_CA_FILE).
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel {

class Authorities {
 public:
  // `added`: the PEM text of the added authorities, or nothing.
  explicit Authorities(std::optional<std::string> added);
  ~Authorities();
  Authorities(const Authorities&) = delete;
  Authorities& operator=(const Authorities&) = delete;

  // Sets a handle of the network library (CURL*) to trust them. The files
  // are read at the first call, not before: a start without a network reads
  // none.
  void apply(void* curl_easy) const;

  struct Loaded;

 private:
  const Loaded& loaded() const;

  std::optional<std::string> added_;
  mutable std::unique_ptr<Loaded> loaded_;
  mutable std::once_flag once_;
};

}  // namespace ostrel
