// The component base: interfaces answered through the facet list, the object's life and its
// module lock, creation through the class list and its factory, and the enumerator's hold on
// its items.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com_object.h"

namespace velmo::com {
namespace {

// The destructor is protected and not virtual, so code holding only an IFirst pointer cannot
// delete it and must end its use through Release; ISecond below follows the same rule.
struct IFirst : IUnknown {
  virtual int First() = 0;

 protected:
  ~IFirst() = default;
};
struct ISecond : IUnknown {
  virtual int Second() = 0;

 protected:
  ~ISecond() = default;
};

// These five identifiers differ only in their first field. That is enough for them to compare
// unequal, so each facet, alias and class is told apart.
constexpr IID kIidFirst{0x7A3C0E01, 0x5B21, 0x4C8E, {0x9F, 0x11, 0x20, 0x4B, 0x6D, 0x8E, 0x11, 0x01}};
constexpr IID kIidFirstAlias{0x7A3C0E02, 0x5B21, 0x4C8E, {0x9F, 0x11, 0x20, 0x4B, 0x6D, 0x8E, 0x11, 0x01}};
constexpr IID kIidSecond{0x7A3C0E03, 0x5B21, 0x4C8E, {0x9F, 0x11, 0x20, 0x4B, 0x6D, 0x8E, 0x11, 0x01}};
constexpr CLSID kClsidPair{0x7A3C0E04, 0x5B21, 0x4C8E, {0x9F, 0x11, 0x20, 0x4B, 0x6D, 0x8E, 0x11, 0x01}};
constexpr CLSID kClsidOther{0x7A3C0E05, 0x5B21, 0x4C8E, {0x9F, 0x11, 0x20, 0x4B, 0x6D, 0x8E, 0x11, 0x01}};

// One module count is shared by every Pair and factory in this file. Later tests start from
// whatever count earlier ones leave, so each test must release everything it takes.
ModuleCount g_module;
// Pairs constructed minus Pairs destroyed, which shows exactly which Release ends the object.
int g_pairsAlive = 0;

class Pair final : public Object<Facet<IFirst, kIidFirst, kIidFirstAlias>, Facet<ISecond, kIidSecond>> {
 public:
  Pair() : Object(&g_module) { ++g_pairsAlive; }
  int First() override { return 1; }
  int Second() override { return 2; }

 private:
  // Being private, the destructor keeps a Pair off the stack and away from a direct delete; it
  // runs only through the virtual destructor of the base.
  ~Pair() override { --g_pairsAlive; }
};

constexpr ClassEntry kClasses[] = {{&kClsidPair, &CreateInstance<Pair>}};

TEST(ComObject, AnswersEveryFacetAndItsAliasesFromOneCount) {
  ComPtr<IFirst> first;
  ASSERT_EQ(CreateInstance<Pair>(nullptr, kIidFirst, first.put_void()), S_OK);
  EXPECT_EQ(g_pairsAlive, 1);
  EXPECT_EQ(g_module.Count(), 1);
  // While any object is alive the module answers S_FALSE, meaning it must stay loaded.
  EXPECT_EQ(g_module.CanUnloadNow(), S_FALSE);

  void* unknown = nullptr;
  void* alias = nullptr;
  void* second = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_IUnknown, &unknown), S_OK);
  ASSERT_EQ(first->QueryInterface(kIidFirstAlias, &alias), S_OK);
  ASSERT_EQ(first->QueryInterface(kIidSecond, &second), S_OK);
  // IUnknown and the alias are the first facet itself; the second facet is another pointer
  // to the same object.
  EXPECT_EQ(unknown, static_cast<void*>(first.get()));
  EXPECT_EQ(alias, static_cast<void*>(first.get()));
  EXPECT_EQ(static_cast<ISecond*>(second)->Second(), 2);

  void* none = &unknown;
  EXPECT_EQ(first->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // A null out pointer is refused before any interface is looked up.
  EXPECT_EQ(first->QueryInterface(kIidFirst, nullptr), E_POINTER);

  static_cast<IUnknown*>(unknown)->Release();
  static_cast<IUnknown*>(alias)->Release();
  // Release returns the new count. `first` holds 1 and the three queries raise it to 4; releasing
  // unknown leaves 3, alias leaves 2, and second leaves 1.
  EXPECT_EQ(static_cast<ISecond*>(second)->Release(), 1u);
  EXPECT_EQ(g_pairsAlive, 1);
  // Dropping the last reference destroys the Pair and lets the module count fall to zero.
  first = nullptr;
  EXPECT_EQ(g_pairsAlive, 0);
  EXPECT_EQ(g_module.CanUnloadNow(), S_OK);
}

TEST(ComObject, CreationRefusesAggregationAndDropsAnObjectThatDoesNotAnswer) {
  void* p = nullptr;
  ComPtr<IFirst> outer;
  ASSERT_EQ(CreateInstance<Pair>(nullptr, kIidFirst, outer.put_void()), S_OK);
  // Any non-null outer object is refused as aggregation, and the out pointer is left null.
  EXPECT_EQ(CreateInstance<Pair>(outer.get(), kIidFirst, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CreateInstance<Pair>(nullptr, IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(g_pairsAlive, 1);
  outer = nullptr;
  // The count returns to zero here, which the next test depends on.
  EXPECT_EQ(g_module.Count(), 0);
}

TEST(ComObject, ClassListHandsOutFactoriesThatHoldTheModule) {
  void* p = nullptr;
  // An identifier not in the class list fails with CLASS_E_CLASSNOTAVAILABLE and leaves the out
  // pointer null.
  EXPECT_EQ(GetClassObject(kClasses, g_module, kClsidOther, IID_IClassFactory, &p),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(kClasses, g_module, kClsidPair, IID_IClassFactory, factory.put_void()),
            S_OK);
  EXPECT_EQ(g_module.CanUnloadNow(), S_FALSE);  // a live factory keeps the library
  // LockServer(1) adds to the module count on its own, separately from the factory's reference.
  ASSERT_EQ(factory->LockServer(1), S_OK);
  factory = nullptr;
  EXPECT_EQ(g_module.Count(), 1);  // the server lock outlives the factory

  ASSERT_EQ(GetClassObject(kClasses, g_module, kClsidPair, IID_IClassFactory, factory.put_void()),
            S_OK);
  ComPtr<ISecond> second;
  // The factory builds a new Pair and answers through its second facet.
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidSecond, second.put_void()), S_OK);
  EXPECT_EQ(second->Second(), 2);
  // LockServer(0) undoes the earlier lock. Once the factory and the object are released, nothing
  // holds the module.
  ASSERT_EQ(factory->LockServer(0), S_OK);
  factory = nullptr;
  second = nullptr;
  EXPECT_EQ(g_module.CanUnloadNow(), S_OK);
}

// Items counted by hand, so the test sees every reference the enumerator takes and drops.
struct CountedItem {
  // This points at an int owned by the test, which CountedRefs raises and lowers.
  int* refs;
};
// The reference policy handed to Enumerator: it is how the enumerator takes and drops a hold on
// one item.
struct CountedRefs {
  static void AddRef(CountedItem& item) { ++*item.refs; }
  static void Release(CountedItem& item) { --*item.refs; }
};
// Next, Skip, Reset and Clone make up the enumerator shape that Enumerator implements for
// CountedItem.
struct IEnumCounted : IUnknown {
  virtual HRESULT Next(uint32_t count, CountedItem* out, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumCounted** out) = 0;

 protected:
  ~IEnumCounted() = default;
};
// Like the facets above, the enumerator is identified by its own IID.
constexpr IID kIidEnumCounted{0x7A3C0E06, 0x5B21, 0x4C8E, {0x9F, 0x11, 0x20, 0x4B, 0x6D, 0x8E, 0x11, 0x01}};
using CountedEnumerator = Enumerator<IEnumCounted, kIidEnumCounted, CountedItem, CountedRefs>;

TEST(ComEnumerator, HoldsItsItemsUntilItsLastCloneEnds) {
  int refs[3] = {1, 1, 1};  // what the caller hands over
  std::vector<CountedItem> items = {{&refs[0]}, {&refs[1]}, {&refs[2]}};
  ComPtr<IEnumCounted> all;
  ASSERT_EQ(CountedEnumerator::Create(items, all.put()), S_OK);

  CountedItem got[2] = {};
  uint32_t fetched = 0;
  ASSERT_EQ(all->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(got[0].refs, &refs[0]);
  EXPECT_EQ(refs[0], 2);  // the caller owns what Next hands out
  CountedRefs::Release(got[0]);

  ComPtr<IEnumCounted> clone;
  ASSERT_EQ(all->Clone(clone.put()), S_OK);
  EXPECT_EQ(refs[1], 2);
  all = nullptr;
  EXPECT_EQ(refs[1], 1);

  // The clone goes on where the original was.
  EXPECT_EQ(clone->Next(2, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[0].refs, &refs[1]);
  EXPECT_EQ(got[1].refs, &refs[2]);
  for (CountedItem& item : got) CountedRefs::Release(item);
  // Past the end, Next answers S_FALSE with fetched set to 0, and Skip answers S_FALSE too.
  EXPECT_EQ(clone->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(clone->Skip(1), S_FALSE);
  // Releasing the last clone drops the last hold on every item, bringing each count to 0.
  clone = nullptr;
  EXPECT_EQ(refs[0], 0);
  EXPECT_EQ(refs[1], 0);
  EXPECT_EQ(refs[2], 0);
}

TEST(ComEnumerator, ReleasesTheItemsItWasGivenWhenItCannotBeHandedOut) {
  int refs = 1;
  // Even when Create fails because the out pointer is null, it releases the reference it was
  // given, so refs goes from 1 to 0.
  EXPECT_EQ(CountedEnumerator::Create({{&refs}}, nullptr), E_POINTER);
  EXPECT_EQ(refs, 0);
}

}  // namespace
}  // namespace velmo::com
