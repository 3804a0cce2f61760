/*
 * Tests the posted-message queue behind PostMessage, SendMessage and ProcessMessages. It covers
 * delivery order across targets and alongside Qt queued events, and the result SendMessage hands
 * back. It also covers handles of freed targets, handlers that free other targets, handlers that
 * pump again or post again, and exceptions in handlers. Every test uses the global Application and
 * the fixture's log, whose entries read as target name, message number, WParam and LParam.
 */
#include <QObject>
#include <memory>
#include <stdexcept>

#include "app_test_support.h"

TEST_F(AppTest, PostedMessagesArriveInPostedOrderAcrossTargets) {
  TLogTarget a(fLog, "A"), b(fLog, "B");
  int printer = 0;
  // A pointer passed as LPARAM must arrive unchanged; it is compared through its decimal text.
  const auto ptr = reinterpret_cast<LPARAM>(&printer);
  EXPECT_TRUE(PostMessage(a.Handle(), WM_USER, 40, 0));
  EXPECT_TRUE(PostMessage(b.Handle(), WM_USER + 1, 1, -7));
  EXPECT_TRUE(PostMessage(a.Handle(), WM_USER + 1, 2, ptr));
  EXPECT_TRUE(PostMessage(b.Handle(), WM_USER + 4, 0, 0));
  EXPECT_TRUE(PostMessage(a.Handle(), WM_USER, 45, 0));
  // PostMessage only queues; nothing runs until a pump.
  EXPECT_TRUE(fLog.empty()) << "posting must not deliver";
  Application->ProcessMessages();
  EXPECT_EQ(fLog, (Log{"A 1024 40 0", "B 1025 1 -7", "A 1025 2 " + std::to_string(ptr), "B 1028 0 0",
                       "A 1024 45 0"}));
  Application->ProcessMessages();
  // The second pump finds the queue empty.
  EXPECT_EQ(fLog.size(), 5u) << "each message is delivered once";
}

TEST_F(AppTest, QtEventsPostedBetweenMessagesGoOutBetweenThem) {
  TLogTarget a(fLog, "A");
  QObject receiver;
  PostMessage(a.Handle(), WM_USER, 1, 0);
  // A Qt queued call made between two posts goes out between them, so both kinds share one order.
  QMetaObject::invokeMethod(&receiver, [this] { fLog.push_back("qt"); }, Qt::QueuedConnection);
  PostMessage(a.Handle(), WM_USER, 2, 0);
  Application->ProcessMessages();
  EXPECT_EQ(fLog, (Log{"A 1024 1 0", "qt", "A 1024 2 0"}));
}

TEST_F(AppTest, SendMessageRunsAtOnceAheadOfPostedOnesAndReturnsResult) {
  TLogTarget a(fLog, "A");
  // With WParam 20 and LParam -1 the result is 20 * 2 - 1 = 39, which SendMessage must return.
  a.OnMessage = [](TMessage& m) { m.Result = static_cast<LRESULT>(m.WParam) * 2 + m.LParam; };
  PostMessage(a.Handle(), WM_USER, 1, 0);
  EXPECT_EQ(SendMessage(a.Handle(), WM_USER + 4, 20, -1), 39);
  // Only the sent message is logged, although the posted one was queued earlier; that one waits
  // for the pump.
  EXPECT_EQ(fLog, (Log{"A 1028 20 -1"}));
  Application->ProcessMessages();
  EXPECT_EQ(fLog, (Log{"A 1028 20 -1", "A 1024 1 0"}));
}

TEST_F(AppTest, MessagesForMissingTargetsAreDroppedSafely) {
  TLogTarget keep(fLog, "keep");
  auto gone = std::make_unique<TLogTarget>(fLog, "gone");
  const HWND goneHandle = gone->Handle();
  PostMessage(goneHandle, WM_USER, 1, 0);
  PostMessage(keep.Handle(), WM_USER, 2, 0);
  // The target is freed with a message still queued for it; that message must not be delivered.
  gone.reset();
  // A target made now must not inherit the freed handle or its queued message.
  TLogTarget fresh(fLog, "fresh");
  // A new target must get a handle distinct from the freed one and from the living one.
  EXPECT_NE(fresh.Handle(), goneHandle);
  EXPECT_NE(fresh.Handle(), keep.Handle());

  // A freed or zero handle makes PostMessage return false and SendMessage return 0, and neither
  // delivers anything.
  EXPECT_FALSE(PostMessage(goneHandle, WM_USER, 3, 0));
  EXPECT_FALSE(PostMessage(0, WM_USER, 3, 0));
  EXPECT_EQ(SendMessage(goneHandle, WM_USER, 3, 0), 0);
  EXPECT_EQ(SendMessage(0, WM_USER, 3, 0), 0);
  Application->ProcessMessages();
  EXPECT_EQ(fLog, (Log{"keep 1024 2 0"}));
}

TEST_F(AppTest, HandlerThatFreesAnotherTargetDropsItsQueuedMessages) {
  auto victim = std::make_unique<TLogTarget>(fLog, "victim");
  TLogTarget killer(fLog, "killer");
  // The killer's first message frees the victim. The victim's queued message is then dropped,
  // while the killer's second message still arrives.
  killer.OnMessage = [&](TMessage&) { victim.reset(); };
  PostMessage(killer.Handle(), WM_USER, 0, 0);
  PostMessage(victim->Handle(), WM_USER, 1, 0);
  PostMessage(killer.Handle(), WM_USER, 2, 0);
  Application->ProcessMessages();
  EXPECT_EQ(fLog, (Log{"killer 1024 0 0", "killer 1024 2 0"}));
}

TEST_F(AppTest, HandlerThatPumpsAgainKeepsTheOrderAndDeliversEachOnce) {
  TLogTarget a(fLog, "A"), b(fLog, "B");
  bool nested = false;
  a.OnMessage = [&](TMessage& m) {
    if (m.WParam != 1) return;
    PostMessage(b.Handle(), WM_USER, 4, 0);
    nested = true;
    // The nested pump delivers B 2, A 3 and the newly posted B 4 before "A done", and none of them
    // comes twice.
    Application->ProcessMessages();
    fLog.push_back("A done");
  };
  PostMessage(a.Handle(), WM_USER, 1, 0);
  PostMessage(b.Handle(), WM_USER, 2, 0);
  PostMessage(a.Handle(), WM_USER, 3, 0);
  Application->ProcessMessages();
  Application->ProcessMessages();
  ASSERT_TRUE(nested);
  EXPECT_EQ(fLog, (Log{"A 1024 1 0", "B 1024 2 0", "A 1024 3 0", "B 1024 4 0", "A done"}));
}

TEST_F(AppTest, MessagePostedByAHandlerWaitsForTheNextPump) {
  TLogTarget a(fLog, "A");
  // Posts again for ever: one pump must still return.
  a.OnMessage = [&](TMessage& m) { PostMessage(a.Handle(), WM_USER, m.WParam + 1, 0); };
  PostMessage(a.Handle(), WM_USER, 1, 0);
  // A pump delivers only what was queued before it began, so a handler that reposts forever still
  // lets it return.
  Application->ProcessMessages();
  EXPECT_EQ(fLog, (Log{"A 1024 1 0"}));
  Application->ProcessMessages();
  EXPECT_EQ(fLog, (Log{"A 1024 1 0", "A 1024 2 0"}));
  // With the handler cleared nothing is reposted, but message 3, queued by the last call, still
  // arrives.
  a.OnMessage = nullptr;
  Application->ProcessMessages();
  EXPECT_EQ(fLog, (Log{"A 1024 1 0", "A 1024 2 0", "A 1024 3 0"}));
}

TEST_F(AppTest, ExceptionInAHandlerIsReportedAndStaysInside) {
  TLogTarget a(fLog, "A");
  a.OnMessage = [](TMessage& m) {
    // The result is set before any throw: the SendMessage below still returns 5, even though the
    // handler throws.
    m.Result = 5;
    if (m.WParam == 1) throw std::runtime_error("table mrast not found");
    // An exception that is not a std::exception is reported as "Unknown exception".
    if (m.WParam == 2) throw 42;
  };
  PostMessage(a.Handle(), WM_USER, 1, 0);
  PostMessage(a.Handle(), WM_USER, 2, 0);
  PostMessage(a.Handle(), WM_USER, 3, 0);
  Application->ProcessMessages();
  EXPECT_EQ(SendMessage(a.Handle(), WM_USER, 1, 0), 5);
  EXPECT_EQ(fLog.size(), 4u) << "later messages still arrive";
  // There are three reports: two from the posted messages and one from the sent one, each naming
  // the target as sender.
  ASSERT_EQ(fErrors.size(), 3u);
  EXPECT_EQ(fErrors[0].Sender, static_cast<TObject*>(&a));
  EXPECT_EQ(fErrors[0].Message, "table mrast not found");
  EXPECT_EQ(fErrors[1].Message, "Unknown exception");
  EXPECT_EQ(fErrors[2].Message, "table mrast not found");
}
