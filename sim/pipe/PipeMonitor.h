// Watches the command pipe registers of every socket and checks the
// protocol from the register traffic alone:
//   - a command (busy, target = the pipe's owner) is posted only while the
//     pipe holds no posted command;
//   - a reply (busy cleared) answers a posted command and comes from the
//     other side, never from the processor that posted it;
//   - a reply that carries data follows a data write by the responder;
//   - the owner's idle/busy markers never overwrite a posted command, and
//     nobody answers a marker as if it were a command.
// It also reassembles every package from the chunk replies so that a test
// can compare it byte for byte with what the sender held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::pipe {

class PipeMonitor {
 public:
  static constexpr int kSockets = 4;

  // Every write to a pipe register: `writer` is the socket whose processor
  // wrote, `owner` the socket whose register was written.
  void OnWrite(int writer, int owner, uint16_t reg, uint32_t value);

  const std::vector<std::string>& Violations() const { return violations_; }
  // Packages completed on owner's pipe, in order.
  const std::vector<std::vector<uint8_t>>& Packages(int owner) const { return pipes_[owner].packages; }
  // Commands posted on owner's pipe, in order (command numbers).
  const std::vector<int>& Commands(int owner) const { return pipes_[owner].commands; }

 private:
  struct Pipe {
    uint32_t word = 0;
    bool posted = false;          // a command waits for its reply
    int requester = -1;
    bool dataSincePost = false;   // the responder wrote the data register
    uint32_t data = 0;
    bool inPackage = false;
    std::vector<uint8_t> current;
    std::vector<std::vector<uint8_t>> packages;
    std::vector<int> commands;
  };

  void Violation(int owner, const std::string& what);
  void OnCommandWrite(int writer, int owner, uint32_t value);

  Pipe pipes_[kSockets];
  std::vector<std::string> violations_;
};

}  // namespace sim::pipe
