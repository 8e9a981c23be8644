/*
 * Connects a machine to the panel's parts: UART output goes through the line into the hub, display
 * output into the display model, and each publish notifies the server. The calls belong in the
 * order open, run, close; the destructor closes the panel if that has not been done.
 */
#include "panel.h"

#include <cstdio>
#include <filesystem>

#include "assets.h"

namespace boardsim::panel {
namespace {

// A memory view without symbols still takes addresses.
debug::SymbolTable read_symbols(const std::string& path) {
  std::string error;
  std::optional<debug::SymbolTable> table = debug::SymbolTable::from_elf_file(path, error);
  return table ? std::move(*table) : debug::SymbolTable::from_symbols({});
}

}  // namespace

// The configuration is the first member, so the later ones can read the image path from it after
// the parameter has been moved away.
Panel::Panel(Machine& machine, const ElfImage& image, SerialLine* console, PanelConfig config)
    : config_(std::move(config)),
      symbols_(read_symbols(config_.image_path)),
      hub_(log_),
      line_(hub_, console),
      runner_(machine, image, symbols_, hub_, line_, display_),
      server_(hub_, log_, std::filesystem::path(config_.image_path).filename().string()) {
  Devices& d = machine.devices();
  // From here on the machine holds pointers into this panel, so it must not run the guest once the
  // panel is gone.
  d.uart.attach(&line_);
  d.display.on_output = [this, earlier = std::move(d.display.on_output)](std::string_view text) {
    if (earlier) earlier(text);
    display_.feed(text);
  };
  hub_.set_wake([&machine] { machine.request_stop(); });
  hub_.set_published([this] { server_.notify(); });
}

Panel::~Panel() {
  if (!closed_) close("boardsim stopped");
}

bool Panel::open(std::string& error) {
  if (!server_.listen(config_.port, error)) return false;
  std::fprintf(stderr, "boardsim: front panel at %s\n", server_.url().c_str());
  if (!assets_have_xterm())
    std::fprintf(stderr, "boardsim: panel: built without npm, the page shows a plain terminal\n");
  if (!config_.start_at_once) std::fprintf(stderr, "boardsim: the board starts when the page connects\n");
  std::fflush(stderr);
  server_.start();
  return true;
}

StopReason Panel::run(uint64_t limit, const std::function<bool()>& interrupted) {
  return runner_.run(limit, config_.start_at_once, interrupted);
}

void Panel::close(const std::string& how_it_ended) {
  if (closed_) return;
  closed_ = true;
  // The final state has to be published before the server stops, since the pages can take it only
  // during the drain.
  runner_.publish(RunState::Ended, how_it_ended);
  server_.stop(kCloseDrain);
}

}  // namespace boardsim::panel
