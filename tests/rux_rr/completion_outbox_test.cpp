// The outbox through which a client's calls complete on its executor: in the order they were
// posted, many in one executor task, and never stuck behind a refused submission.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/thread/executors/loop_executor.hpp>

#include "corla/rux/detail/rr/detail/CompletionOutbox.hpp"

using vantor::corla::rux::detail::rr::detail::CompletionOutbox;

namespace {

// Notes its name when it runs, then runs `then` (which may post again).
class Noting final : public CompletionOutbox::Completion {
 public:
  Noting(std::vector<std::string>& ran, std::string name, std::function<void()> then = {})
      : ran_(ran), name_(std::move(name)), then_(std::move(then)) {}
  void run() noexcept override {
    ran_.push_back(name_);
    if (then_) then_();
  }

 private:
  std::vector<std::string>& ran_;
  const std::string name_;
  const std::function<void()> then_;
};

// Executor tasks run until none is left.
int runTasks(boost::executors::loop_executor& executor) {
  int tasks = 0;
  while (executor.try_executing_one()) ++tasks;
  return tasks;
}

}  // namespace

TEST(CompletionOutbox, CompletionsPostedBeforeTheExecutorRunsGoInOneTaskInTheirOrder) {
  boost::executors::loop_executor executor;
  auto outbox = std::make_shared<CompletionOutbox>(executor);
  std::vector<std::string> ran;
  for (const char* name : {"a", "b", "c"}) outbox->post(std::make_unique<Noting>(ran, name));
  EXPECT_EQ(runTasks(executor), 1);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));

  // One posted while a run is under way runs after it, in a task of its own.
  outbox->post(std::make_unique<Noting>(ran, "d", [&] { outbox->post(std::make_unique<Noting>(ran, "e")); }));
  EXPECT_EQ(runTasks(executor), 2);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  executor.close();
}

TEST(CompletionOutbox, EveryPostToAClosedExecutorFails) {
  boost::executors::loop_executor executor;
  auto outbox = std::make_shared<CompletionOutbox>(executor);
  std::vector<std::string> ran;
  executor.close();
  // The second post must try the executor again, not wait behind the first, which nothing runs.
  for (const char* name : {"a", "b"}) {
    EXPECT_ANY_THROW(outbox->post(std::make_unique<Noting>(ran, name))) << name;
  }
  EXPECT_EQ(runTasks(executor), 0);
  EXPECT_TRUE(ran.empty());
}
