/*
 * Drives one named walk through the program's windows: it polls the screen until a step is seen
 * and leaves numbered pictures in the walk's own folder. Pictures and failure logs share one step
 * counter, so their names follow the order of the walk. A step not seen in time is recorded as a
 * test failure without ending the test, so callers must check the returned bool and stop
 * themselves. While a program is watched, pauses are spent in its read_for instead of a plain
 * sleep.
 */
#include "e2e_flow.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/fs_util.hpp"

namespace ql::e2e {

using namespace std::chrono_literals;

Flow::Flow(std::string name, test::XDesktop& x, std::filesystem::path log)
    : name_(std::move(name)), x_(x), log_(std::move(log)), dir_(program::screenshot_path("e2e") / name_) {
  // A run's pictures replace the previous run's, so that a listing never
  // mixes two runs.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::filesystem::path Flow::next(const std::string& step, const std::string& suffix) {
  // The counter goes up before it is used: at 4, step "goals" with ".png" gives "05-goals.png".
  return dir_ / fmt::format("{:02}-{}{}", ++step_, step, suffix);
}

void Flow::save(const std::string& step, const test::ScreenImage& image) {
  const auto file = next(step, ".png");
  // A picture that cannot be written fails the test but lets the walk go on; its number stays
  // used.
  if (auto saved = test::save_png(image, file); !saved) {
    ADD_FAILURE() << "the screenshot " << file << " was not saved: " << saved.error().message;
    return;
  }
  saved_.push_back(file);
  std::cout << "[e2e] screenshot " << file.string() << std::endl;
}

test::ScreenImage Flow::shot(const std::string& step, const test::ScreenWindow& w, unsigned from_row) {
  // Asks for four unchanged grabs in a row, about a second of stillness.
  test::ScreenImage image = at_rest(x_, w, 4, from_row);
  save(step, image);
  return image;
}

void Flow::pause(std::chrono::milliseconds d) {
  if (program_)
    program_->read_for(d);
  else
    std::this_thread::sleep_for(d);
}

bool Flow::wait_until(const std::string& step, const test::ScreenWindow& w, std::chrono::milliseconds bound,
                      const std::function<bool(const test::ScreenImage&)>& seen) {
  test::ScreenImage last;
  // The deadline is checked after the look, so even a zero bound looks once.
  for (const auto give_up = Clock::now() + bound;;) {
    if (w.id) x_.raise(w);
    last = x_.grab(w);
    if (seen(last)) return true;
    if (Clock::now() >= give_up) break;
    pause(200ms);
  }
  failed(step, last, fmt::format("not seen within {} s", bound.count() / 1000));
  return false;
}

// The condition runs again every round, so one that also clicks will repeat its click until it
// returns true.
bool Flow::wait_until(const std::string& step, std::chrono::milliseconds bound, const std::function<bool()>& seen) {
  for (const auto give_up = Clock::now() + bound;;) {
    if (seen()) return true;
    if (Clock::now() >= give_up) break;
    pause(200ms);
  }
  failed(step, x_.grab(whole_screen()), fmt::format("not seen within {} s", bound.count() / 1000));
  return false;
}

void Flow::fail(const std::string& step, const std::string& why) { failed(step, x_.grab(whole_screen()), why); }

void Flow::failed(const std::string& step, const test::ScreenImage& last, const std::string& why) {
  const auto picture = next(step, "-failed.png");
  // Must follow next(), which raised the counter: picture and log then share a number, as in
  // "07-goals-failed.png" and "07-goals-log.txt".
  const auto log = dir_ / fmt::format("{:02}-{}-log.txt", step_, step);
  (void)test::save_png(last, picture);
  std::string tail = log_tail();
  if (program_) tail += "\n-- the program's output --\n" + program::joined(program_->lines());
  std::ofstream(log) << tail;
  std::cout << "[e2e] failed step " << picture.string() << "\n[e2e] its log " << log.string() << std::endl;
  ADD_FAILURE() << "[" << name_ << "] step \"" << step << "\": " << why << "\nthe log's end:\n" << log_tail(30);
}

void Flow::timing(const std::string& what, Clock::duration took) {
  std::cout << "[e2e] timing " << what << " " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms" << std::endl;
}

std::string Flow::log_tail(std::size_t count) const {
  std::istringstream in(read_file(log_).value_or("(no log at " + log_.string() + ")"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Guards the unsigned subtraction: 50 lines with a count of 30 start at 20, while 10 lines start
  // at 0.
  const std::size_t from = lines.size() > count ? lines.size() - count : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

// Gives up after 80 rounds, at least 20 seconds, and then returns the last grab even if the window
// is still changing. Rows above from_row are left out of the comparison only, not of the returned
// picture.
test::ScreenImage at_rest(test::XDesktop& x, const test::ScreenWindow& w, int still, unsigned from_row) {
  test::ScreenImage last = x.grab(w);
  int same = 0;
  for (int i = 0; i < 80 && same < still; ++i) {
    std::this_thread::sleep_for(250ms);
    if (w.id) x.raise(w);
    test::ScreenImage now = x.grab(w);
    same = now.rows(from_row, now.height).pixels == last.rows(from_row, last.height).pixels ? same + 1 : 0;
    last = std::move(now);
  }
  return last;
}

test::ScreenWindow whole_screen() {
  test::ScreenWindow w;
  w.width = program::kScreenWidth;
  w.height = program::kScreenHeight;
  return w;
}

void use_private_keyring(test::SecretServiceBus& secrets, test::ScopedEnv& env) {
  // Without a keyring the environment stays as it was and the walk continues.
  if (auto started = secrets.start_keyring(); started)
    env.set("DBUS_SESSION_BUS_ADDRESS", secrets.address());
  else
    std::cout << "[e2e] no private Secret Service (" << started.error().message << "): the desktop's bus has none"
              << std::endl;
}

}  // namespace ql::e2e
