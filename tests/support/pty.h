// A pseudo-terminal for tests of what the tool draws on a terminal: the
// test keeps the master side and hands the slave side to the code (or the
// child process) under test, with a window size of its choosing.

#ifndef VELMORA_TESTS_SUPPORT_PTY_H_
#define VELMORA_TESTS_SUPPORT_PTY_H_

#include <string>

namespace velmora::testing {

class Pty {
 public:
  // Opens a pair; ok() tells whether it worked.
  Pty();
  ~Pty();

  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slaveName() const { return slaveName_; }

  // Sets the terminal's window size, as a resize of its window would.
  bool SetColumns(int columns, int rows = 24);

  // Closes the test's copy of the slave side (once a child holds it), so
  // that reading the master ends when the child closes its copies.
  void CloseSlave();

  // Reads what was written to the terminal until every slave copy is
  // closed.
  std::string ReadAll();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
};

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_PTY_H_
