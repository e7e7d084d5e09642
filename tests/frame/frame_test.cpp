// The operation frame, collections and the service registry of the units
// linked into the test.
#include <gtest/gtest.h>

#include <functional>

#include <stdexcept>

#include "f_BusinessObject.h"
#include "f_CommonImpl.h"
#include "f_Routines.h"
#include "f_ServiceLibrary.h"
#include "frame_fixture.h"

using namespace zdgxhl;

namespace {

TEST(OperationFrame, TracesAndReportsAFailure) {
  ztest::FrameHost host;
  IntfPtr<IErrorInfo> err = NewErrorInfo();
  // The second argument is the value RunOp returns when the work throws; here the work only
  // throws, so -1 must come back.
  int r = RunOp(TOpFrame{u"TSomeMgr.DoWork", err.get()}, -1, [&]() -> int { throw EConvertError(u"坏数据"); });
  EXPECT_EQ(r, -1);
  EXPECT_EQ(err->GetErrorCode(), kErrCaughtFailure);
  WideString text;
  err->GetErrorText(text);
  EXPECT_EQ(text, u"[TSomeMgr.DoWork]坏数据");
  auto lines = host.Debug().Lines();
  // The error is logged between Enter and Leave, so the trace stays balanced even when the work
  // fails.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].What, zhost::Debugger::Kind::Enter);
  EXPECT_EQ(lines[0].Text, u"TSomeMgr.DoWork");
  EXPECT_EQ(lines[1].What, zhost::Debugger::Kind::TaggedError);
  EXPECT_EQ(lines[1].Text, u"[TSomeMgr.DoWork]坏数据");
  EXPECT_EQ(lines[2].What, zhost::Debugger::Kind::Leave);
}

// A caught failure whose text is not UTF-8 (a system message in the code
// page) is still reported, and nothing leaves the frame.
TEST(OperationFrame, SystemCodePageMessageIsReportedAndNothingEscapes) {
  ztest::FrameHost host;
  IntfPtr<IErrorInfo> err = NewErrorInfo();
  // GBK bytes that are not valid UTF-8, so reading the message as UTF-8 alone would not give back
  // the Chinese text.
  const std::string gbk = zplat::Utf8ToGbk("拒绝访问");
  // Starts at a value other than the fallback, so the later -1 proves that RunOp returned normally
  // and its result was assigned.
  int r = -7;
  EXPECT_NO_THROW(r = RunOp(TOpFrame{u"TSomeMgr.Open", err.get()}, -1, [&]() -> int { throw std::runtime_error(gbk); }));
  EXPECT_EQ(r, -1);
  WideString text;
  err->GetErrorText(text);
  EXPECT_EQ(text, u"[TSomeMgr.Open]拒绝访问");
  // bytes of no encoding at all
  EXPECT_NO_THROW(r = RunOp(TOpFrame{u"TSomeMgr.Open", err.get()}, -1,
                            [&]() -> int { throw std::runtime_error(std::string("bad \xFF\xFE end")); }));
  EXPECT_EQ(r, -1);
  err->GetErrorText(text);
  // rfind with position 0 can only match at the start, which makes this a prefix check. What the
  // undecodable bytes turn into is left open.
  EXPECT_EQ(text.rfind(u"[TSomeMgr.Open]bad ", 0), 0u);
}

TEST(OperationFrame, VariantsAreParameters) {
  ztest::FrameHost host;
  IntfPtr<IErrorInfo> err = NewErrorInfo();
  // The longer form of the frame also sets the error code, a prefix for the text and a flag. With
  // the flag false the failure is still logged, prefix included, but err keeps code 0.
  bool ok = RunOp(TOpFrame{u"T.List", err.get(), kErrCaughtFailure, u"异常:", false}, false,
                  []() -> bool { throw std::runtime_error("boom"); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(err->GetErrorCode(), 0);
  EXPECT_EQ(host.Debug().Errors().at(0), u"[T.List]异常:boom");
  // Without a failure the result of the work passes through unchanged, whatever its type, and the
  // error object is not touched.
  EXPECT_EQ(RunOp(TOpFrame{u"T.Ok", err.get()}, -1, [] { return 0; }), 0);
  EXPECT_EQ(RunOp(TOpFrame{u"T.Text", err.get()}, WideString(), [] { return WideString(u"done"); }), u"done");
  EXPECT_EQ(err->GetErrorCode(), 0);
}

struct IProbe : IInterface {
  static constexpr GUID IID = MakeGUID("{0A4D2B6E-1F3C-4A5B-8C7D-9E0F1A2B3C4D}");
  using Parent = IInterface;
};
// Counts its live instances in an integer owned by the test, so a reference kept too long or
// dropped too early shows up as a number. The integer must outlive each probe.
class TProbe : public TInterfacedImpl<IProbe> {
 public:
  explicit TProbe(int* alive) : alive_(alive) { ++*alive_; }
  ~TProbe() override { --*alive_; }

 private:
  int* alive_;
};

TEST(Items, AccessDeleteExchangeAndRelease) {
  int alive = 0;
  IntfPtr<TItems> items = New<TItems>();
  // The array keeps its own reference beside the one in the list, so the pointers stay valid for
  // comparison after items leave the list.
  IntfPtr<IProbe> p[3];
  for (auto& x : p) {
    x = NewAs<IProbe, TProbe>(&alive);
    items->Add(x.get());
  }
  EXPECT_EQ(items->GetCount(), 3);
  IntfPtr<IInterface> got;
  items->GetItem(-1, got);
  // An index below the first or past the last item gives an empty pointer and no exception.
  EXPECT_FALSE(got);
  items->GetItem(3, got);
  EXPECT_FALSE(got);
  items->Delete(0);
  items->GetItem(0, got);
  // Deleting index 0 moves the rest down: p[1] is now at 0 and p[2] at 1. The cast gives both
  // sides the same pointer type, so identity is compared.
  EXPECT_EQ(got.get(), static_cast<IInterface*>(p[1].get()));
  EXPECT_EQ(items->GetCount(), 2);
  items->Exchange(0, 1);
  items->GetItem(0, got);
  EXPECT_EQ(got.get(), static_cast<IInterface*>(p[2].get()));
  // DeleteItem raises for a bad index, while Delete, in the next test, logs it and returns.
  EXPECT_THROW(items->DeleteItem(5), EListError);
  // got still refers to p[2]; without this reset that probe would survive the list and the last
  // count would be 1, not 0.
  got.Reset();
  for (auto& x : p) x.Reset();
  EXPECT_EQ(alive, 2);  // two are still held by the list
  items.Reset();
  EXPECT_EQ(alive, 0);
}

// An index out of range changes nothing, holds nothing and is logged for
// the caller; a replaced item is released.
TEST(Items, OutOfRangeIsLoggedAndReplacedItemsAreReleased) {
  ztest::FrameHost host;
  int alive = 0;
  IntfPtr<TItems> items = New<TItems>();
  IntfPtr<IProbe> a = NewAs<IProbe, TProbe>(&alive), b = NewAs<IProbe, TProbe>(&alive);
  items->Add(a.get());
  IntfPtr<IProbe> extra = NewAs<IProbe, TProbe>(&alive);
  struct Case {
    const char* Name;
    std::function<void()> Call;
    const char16_t* Logged;
  } cases[] = {
      {"SetItem", [&] { items->SetItem(1, extra.get()); }, u"[TItems.SetItem]列表索引越界(1)"},
      {"SetItem below", [&] { items->SetItem(-1, extra.get()); }, u"[TItems.SetItem]列表索引越界(-1)"},
      {"Delete", [&] { items->Delete(3); }, u"[TItems.Delete]列表索引越界(3)"},
      {"Exchange", [&] { items->Exchange(0, 2); }, u"[TItems.Exchange]列表索引越界(2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    host.Debug().ClearLines();
    EXPECT_NO_THROW(c.Call());
    // Lines are cleared before each call, so this also proves that a bad index is logged exactly
    // once.
    EXPECT_EQ(host.Debug().Errors(), std::vector<WideString>{c.Logged});
    EXPECT_EQ(items->GetCount(), 1);
    IntfPtr<IInterface> got;
    items->GetItem(0, got);
    EXPECT_EQ(got.get(), static_cast<IInterface*>(a.get()));
  }
  // Three probes were made. If a refused SetItem had kept extra, the count would stay at 3 instead
  // of falling to 2.
  extra.Reset();
  EXPECT_EQ(alive, 2) << "an item that was not stored is still held";
  // Storing b makes the list drop its reference to a, so resetting the test's own reference
  // destroys a and the count goes from 2 to 1.
  items->SetItem(0, b.get());
  a.Reset();
  EXPECT_EQ(alive, 1) << "the replaced item is still held";
  b.Reset();
  items.Reset();
  EXPECT_EQ(alive, 0);
}

TEST(Items, NotificationHandler) {
  // Static, because the handler must be a plain function and so its lambda cannot capture a local.
  // That is also why it is cleared first: it keeps its content if the test is repeated in one
  // process.
  static std::vector<int> seen;
  seen.clear();
  IntfPtr<TItems> items = New<TItems>();
  items->SetOnNotify(TNotifyEvent{[](void*, void*, std::int32_t kind) STDCALL { seen.push_back(kind); }, nullptr});
  int alive = 0;
  IntfPtr<IProbe> x = NewAs<IProbe, TProbe>(&alive);
  items->Add(x.get());
  items->Delete(0);
  EXPECT_EQ(seen, (std::vector<int>{lnAdded, lnDeleted}));
}

TEST(DefaultProgressView, DoesNothing) {
  // A null view is replaced by a working object, so callers need no null checks of their own. The
  // calls only have to return, and AddItem answers -1.
  IntfPtr<IProgressView> v = ViewOrDefault(nullptr);
  ASSERT_TRUE(v);
  v->Start(u"x", 100, u"y");
  v->SetPosition(50);
  EXPECT_EQ(v->AddItem(u"a"), -1);
  v->Finish();
}

// A unit of the test stands in for the managers.
struct ITestService : IBusinessObject {
  static constexpr GUID IID = MakeGUID("{7D9F2E10-3B4C-4D5E-8F60-718293A4B5C6}");
  using Parent = IBusinessObject;
};
class TTestService : public TBusinessObjectImpl<ITestService> {
  ZDGXHL_BUSINESS_CLASS(TTestService, TBusinessObject)
};
// The key 1000 appears again in the test of the procedure lists, which counts on TTestService_Init
// being listed already.
ZDGXHL_PROPERTIES(TTestService)
ZDGXHL_REGISTER_SERVICE_UNIT(TTestService, ITestService, 1000)

WideString Lookup(const WideString& name, const TServiceClass** cls = nullptr) {
  // The same steps as Library::Lookup, but calling the export linked into the test, and with the
  // error slot starting as null.
  zplat::BSTR n = zplat::SysAllocStringLen(name.data(), static_cast<std::uint32_t>(name.size()));
  zplat::BSTR err = nullptr;
  const TServiceClass* c = GetServiceClass_50F165E61988(n, &err);
  // Written on failure too, so a pointer left from an earlier lookup is overwritten with null.
  if (cls) *cls = c;
  WideString e = err ? WideString(err, zplat::SysStringLen(err)) : WideString();
  zplat::SysFreeString(n);
  zplat::SysFreeString(err);
  return e;
}

TEST(ServiceRegistry, RegisteredByStartupAndRemovedByShutdown) {
  ztest::FrameHost host;
  const WideString key = GUIDToString(ITestService::IID);
  const TServiceClass* cls = nullptr;
  // Linking the unit is not enough: the class can be found only after ServicesInit has run.
  EXPECT_EQ(Lookup(key, &cls), key + u"服务不存在或尚未注册！");
  EXPECT_EQ(cls, nullptr);
  // A null parameter string is accepted, and the services are registered all the same.
  ServicesInit_50F165E61988(nullptr);
  EXPECT_EQ(Lookup(key, &cls), u"");
  ASSERT_NE(cls, nullptr);
  EXPECT_STREQ(cls->ClassName, "TTestService");
  // The host creates the service from the handle, and through its factory.
  IntfPtr<IInterface> obj = IntfPtr<IInterface>::Adopt(cls->Create());
  EXPECT_TRUE(obj.As<ITestService>());
  IntfPtr<IInterface> svc;
  EXPECT_TRUE(host.Factory().CreateService(key, ITestService::IID, svc));
  // registering again replaces instead of adding
  RegisterServiceClass(ITestService::IID, cls);
  // Counts entries with this key and not the size of the registry, since other units may have
  // registered services as well.
  auto reg = host.Factory().ServiceClasses();
  int count = 0;
  for (int i = 0; i < reg->GetCount(); ++i) {
    WideString n;
    reg->GetName(i, n);
    if (n == key) ++count;
  }
  EXPECT_EQ(count, 1);
  ServicesFinal_50F165E61988();
  EXPECT_EQ(Lookup(key, &cls), key + u"服务不存在或尚未注册！");
}

TEST(ServiceRegistry, WithoutAHostEverythingReturns) {
  // Clears what an earlier test may have left in the frame, so that there really is no factory to
  // find.
  FrameModuleFinal();
  ServicesInit_50F165E61988(nullptr);
  // A marker that is never dereferenced; it makes sure the null checked below was written by the
  // lookup.
  const TServiceClass* cls = reinterpret_cast<const TServiceClass*>(1);
  WideString e = Lookup(u"{X}", &cls);
  EXPECT_EQ(cls, nullptr);
  EXPECT_FALSE(e.empty());
  ServicesFinal_50F165E61988();
}

TEST(ServiceRegistry, ProcedureListsRefuseNullsAndDuplicates) {
  size_t before = InitProcList().size();
  AddInitProc(nullptr);
  // The unit's own registration already put this procedure in the list, so neither this call nor
  // the null one may change the size.
  AddInitProc(&TTestService_Init, 1000);
  EXPECT_EQ(InitProcList().size(), before);
  AddFinalProc(&TTestService_Final, 1000);
  // Taken after the first call, so the test holds whether or not that call added anything; only
  // the second must change nothing.
  size_t finals = FinalProcList().size();
  AddFinalProc(&TTestService_Final, 1000);
  EXPECT_EQ(FinalProcList().size(), finals);
}

// Start-up runs every procedure in order, also after one that fails;
// shut-down runs them last to first.
std::vector<std::string>* g_procLog = nullptr;
// These procedures stay in the process-wide lists after their test. The check of g_procLog makes
// them do nothing, and above all not throw, when other tests start or stop the services.
void ProcA() {
  if (g_procLog) g_procLog->push_back("A");
}
void ProcFailing() {
  if (g_procLog) {
    g_procLog->push_back("F");
    throw EFailure(u"启动失败");
  }
}
void ProcC() {
  if (g_procLog) g_procLog->push_back("C");
}

TEST(ServiceProcedures, StartUpRunsAllInOrderAndShutDownRunsThemBackwards) {
  // The keys rise in the order expected of the run. The procedures are added before ServicesInit,
  // which has to find them in its list.
  AddInitProc(&ProcA, 9001);
  AddInitProc(&ProcFailing, 9002);
  AddInitProc(&ProcC, 9003);
  AddFinalProc(&ProcA, 9001);
  AddFinalProc(&ProcFailing, 9002);
  AddFinalProc(&ProcC, 9003);
  ztest::FrameHost host;
  std::vector<std::string> log;
  g_procLog = &log;
  WideString p = u"SERVICEDLL=x.dll";
  zplat::BSTR b = zplat::SysAllocStringLen(p.data(), static_cast<std::uint32_t>(p.size()));
  // The failing procedure throws, but the exception must not leave the export. C after F in the
  // log shows that the rest still ran.
  EXPECT_NO_THROW(ServicesInit_50F165E61988(b));
  zplat::SysFreeString(b);
  EXPECT_EQ(log, (std::vector<std::string>{"A", "F", "C"}));
  log.clear();
  EXPECT_NO_THROW(ServicesFinal_50F165E61988());
  // this test's procedures were added last, with the highest keys: they end first
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3), (std::vector<std::string>{"C", "F", "A"}));
  // The log is a local, while the procedures remain listed: a pointer left behind would dangle at
  // the next start-up.
  g_procLog = nullptr;
}

TEST(GetParamValue, Pairs) {
  struct Case {
    const char* Params;
    const char* Value;
  };
  // A value ends at the next semicolon or at the end of the text, wherever the pair stands. A
  // missing name and an empty value both give an empty result.
  const Case cases[] = {{"A=1;SERVICEDLL=C:\\app\\svc\\zdgxhl.dll", "C:\\app\\svc\\zdgxhl.dll"},
                        {"SERVICEDLL=/opt/z/libzdgxhl.so;B=2", "/opt/z/libzdgxhl.so"},
                        {"A=1;B=2", ""},
                        {"SERVICEDLL=", ""}};
  for (const Case& c : cases) {
    // Starts with other text, so an empty result shows that the output is overwritten even when
    // nothing is found.
    AnsiString v = "junk";
    GetParamValue(c.Params, "SERVICEDLL", v);
    EXPECT_EQ(v, c.Value) << c.Params;
  }
  AnsiString v = "junk";
  GetParamValue("A=1", "", v);
  EXPECT_EQ(v, "");
}

TEST(ServicesInit, StoresPathAndFolder) {
  // 淺 and 乗 end with the byte of "\\" in GBK: the folder is cut by characters
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"C:\\宿主\\zdgxhl.dll", u"C:\\宿主\\"},
      {u"C:\\宿主\\淺.dll", u"C:\\宿主\\"},
      {u"D:\\乗\\淺乗\\zdgxhl.dll", u"D:\\乗\\淺乗\\"},
      {u"/opt/乗/libzdgxhl.so", u"/opt/乗/"},
      {u"淺.dll", u""},
  };
  // The folder keeps its closing separator, backslash or slash, and is empty for a bare file name.
  for (const auto& [path, folder] : cases) {
    SCOPED_TRACE(U8(path));
    ztest::FrameHost host;
    // A pair in front of SERVICEDLL makes sure the path is found by name and not by position.
    WideString p = u"X=1;SERVICEDLL=" + WideString(path);
    zplat::BSTR b = zplat::SysAllocStringLen(p.data(), static_cast<std::uint32_t>(p.size()));
    ServicesInit_50F165E61988(b);
    zplat::SysFreeString(b);
    EXPECT_EQ(FromAnsi(LibraryPath()), path);
    EXPECT_EQ(FromAnsi(LibraryFolder()), folder);
    // Ends the services while this pass's host still exists; the next pass starts with a new host.
    ServicesFinal_50F165E61988();
  }
}

}  // namespace

