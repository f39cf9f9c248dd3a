// MemStream, the body of every response the shell hands to WebView2: reads in pieces, seeks,
// statistics and what it refuses.
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/windows/mem_stream_win.h"

namespace ixo::winhost {
namespace {

struct Read {
  HRESULT hr;
  ULONG n;
};

Read readOnce(IStream* s, char* buffer, ULONG count) {
  // Starts at a count no read here expects, so a Read that leaves it unset fails the comparison
  // instead of passing as 0.
  ULONG n = 99;
  const HRESULT hr = s->Read(buffer, count, &n);
  return {hr, n};
}

TEST(MemStream, ReadsInPiecesUntilTheEndThenNothing) {
  auto* s = new MemStream("0123456789");
  char b[8] = {};
  std::string got;
  // Ten bytes in pieces of four give 4, 4, 2, 0; a read that comes up short answers S_FALSE even
  // when it delivered bytes.
  for (const Read expected : {Read{S_OK, 4}, Read{S_OK, 4}, Read{S_FALSE, 2}, Read{S_FALSE, 0}}) {
    const Read r = readOnce(s, b, 4);
    EXPECT_EQ(r.hr, expected.hr);
    EXPECT_EQ(r.n, expected.n);
    got.append(b, r.n);
  }
  EXPECT_EQ(got, "0123456789");
  EXPECT_EQ(s->Release(), 0u);
}

TEST(MemStream, SeeksFromEachOriginAndRefusesANegativePosition) {
  auto* s = new MemStream("0123456789");
  ULARGE_INTEGER at{};
  LARGE_INTEGER move{};
  move.QuadPart = -1;
  EXPECT_EQ(s->Seek(move, STREAM_SEEK_SET, &at), STG_E_INVALIDFUNCTION);
  // Three back from the end of ten bytes is 7, one further is 8, so the four-byte read below gets
  // only "89".
  move.QuadPart = -3;
  ASSERT_EQ(s->Seek(move, STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 7u);
  move.QuadPart = 1;
  ASSERT_EQ(s->Seek(move, STREAM_SEEK_CUR, &at), S_OK);
  char b[4] = {};
  Read r = readOnce(s, b, 4);
  EXPECT_EQ(std::string(b, r.n), "89");
  move.QuadPart = 100;  // past the end: allowed, reads give nothing
  ASSERT_EQ(s->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
  r = readOnce(s, b, 4);
  EXPECT_EQ(r.hr, S_FALSE);
  EXPECT_EQ(r.n, 0u);
  // A move that would carry the position past the largest one is refused; the position stays.
  move.QuadPart = LLONG_MAX;
  EXPECT_EQ(s->Seek(move, STREAM_SEEK_CUR, &at), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(move, STREAM_SEEK_END, &at), STG_E_INVALIDFUNCTION);
  // A move of zero from the current position reads it back, showing that the refused moves left it
  // at 100.
  move.QuadPart = 0;
  ASSERT_EQ(s->Seek(move, STREAM_SEEK_CUR, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 100u);
  s->Release();
}

TEST(MemStream, InterfacesStatisticsAndRefusals) {
  auto* s = new MemStream(std::string(300, 'x'));
  void* object = nullptr;
  for (const GUID& iid : {IID_IUnknown, IID_IStream, IID_ISequentialStream}) {
    ASSERT_EQ(s->QueryInterface(iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<IStream*>(s));
    // Each successful query adds a reference; giving it back keeps the count at one, which the
    // AddRef and Release checks at the end rely on.
    s->Release();
  }
  EXPECT_EQ(s->QueryInterface(IID_IStorage, &object), E_NOINTERFACE);
  // The pointer still held the stream from the loop, so null here shows that the failed query
  // cleared it.
  EXPECT_EQ(object, nullptr);

  STATSTG stat;
  // Filled with a pattern so that a field Stat leaves unset shows up as garbage rather than as a
  // plausible zero or null.
  std::memset(&stat, 0xAB, sizeof stat);
  ASSERT_EQ(s->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.cbSize.QuadPart, 300u);
  EXPECT_EQ(stat.pwcsName, nullptr);

  ULONG written = 7;
  EXPECT_EQ(s->Write("y", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(s->SetSize({}), E_NOTIMPL);
  EXPECT_EQ(s->Commit(0), S_OK);
  IStream* clone = nullptr;
  EXPECT_EQ(s->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(s->AddRef(), 2u);
  EXPECT_EQ(s->Release(), 1u);
  EXPECT_EQ(s->Release(), 0u);
}

}  // namespace
}  // namespace ixo::winhost
