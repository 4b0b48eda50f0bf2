#include "app/core/status_publishing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline::core {
namespace {

// Notes how each hand-over reached the snapshot: as a record to look at, or as the same one again.
class NotedSnapshot final : public StatusSnapshot {
public:
  Result<void> write(const records::StatusRecord& record) override {
    calls.push_back("write");
    records.push_back(record);
    return {};
  }
  Result<void> write_again(const records::StatusRecord& record) override {
    calls.push_back("again");
    records.push_back(record);
    return {};
  }
  void remove() override {}

  std::vector<std::string> calls;
  std::vector<records::StatusRecord> records;
};

TEST(StatusPublisher, TheSameRecordIsHandedOverAgainAndAChangedOneAnew) {
  records::SharedStatus status;
  NotedSnapshot snapshot;
  StatusPublisher publisher(status, snapshot);
  publisher.create();
  publisher.update(); // nobody held the record in between
  {
    auto record = records::lock_status(status);
    ASSERT_TRUE(record);
    (*record)->usb_probing = true;
  }
  publisher.update();
  {
    auto record = records::lock_status(status); // held and read, left as it was
    ASSERT_TRUE(record);
    EXPECT_TRUE((*record)->usb_probing);
  }
  publisher.update();
  publisher.update();

  EXPECT_EQ(snapshot.calls, (std::vector<std::string>{"write", "again", "write", "again", "again"}));
  ASSERT_EQ(snapshot.records.size(), 5u);
  EXPECT_FALSE(snapshot.records[1].usb_probing);
  for (std::size_t i = 2; i < snapshot.records.size(); ++i)
    EXPECT_TRUE(snapshot.records[i].usb_probing) << i;
}

} // namespace
} // namespace tessaline::core
