// SPDX-License-Identifier: GPL-3.0-or-later
// The file set: order, 1-based positions, case-insensitive keys, the folds kept with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/case_fold.h"
#include "core/file_set.h"

using namespace pairsift;

namespace {

FileSet::Record Rec(const std::string& name, std::int64_t size = 0) {
    auto r = std::make_shared<clsFile>();
    r->FileName = name;
    r->FileSize = size;
    return r;
}

std::vector<std::string> Names(const FileSet& s) {
    std::vector<std::string> out;
    for (const auto& r : s) out.emplace_back(r->FileName);
    return out;
}

}  // namespace

TEST(FileSet, KeysAreCaseInsensitiveAndRefusalChangesNothing) {
    FileSet s;
    ASSERT_TRUE(s.append(Rec("Readme.TXT"), "Readme.TXT"));
    EXPECT_FALSE(s.append(Rec("README.txt"), "README.txt"));
    EXPECT_FALSE(s.append(Rec("other"), "readme.txt"));  // a key other than the name counts too
    EXPECT_EQ(s.count(), 1u);
    EXPECT_EQ(s.item(1)->FileName, "Readme.TXT");
    EXPECT_TRUE(s.containsKey("rEADME.txt"));
    // Which record refused them: the scan reports the kept name beside each left-out one.
    ASSERT_TRUE(s.append(Rec("b"), "b"));
    EXPECT_EQ(s.keyPosition("README.txt"), 1u);
    EXPECT_EQ(s.keyPosition("B"), 2u);
    EXPECT_EQ(s.keyPosition("c"), 0u);

    // Records without a key are always taken, even with a name that is keyed already.
    EXPECT_TRUE(s.append(Rec("README.txt")));
    EXPECT_EQ(s.count(), 3u);
}

TEST(FileSet, AKeyOtherThanTheNameIsStoredWithIt) {
    FileSet s;
    ASSERT_TRUE(s.append(Rec("a"), "key-one"));
    ASSERT_TRUE(s.append(Rec("b"), "b"));
    EXPECT_TRUE(s.containsKey("KEY-ONE"));
    EXPECT_FALSE(s.containsKey("a"));
    EXPECT_FALSE(s.append(Rec("z"), "Key-One"));
    s.remove(1);
    EXPECT_FALSE(s.containsKey("key-one"));
    EXPECT_TRUE(s.append(Rec("z"), "key-one"));
    EXPECT_EQ(Names(s), (std::vector<std::string>{"b", "z"}));
}

TEST(FileSet, RemoveClosesTheGapAndFreesTheKey) {
    FileSet s;
    for (const char* n : {"one", "two", "three"}) ASSERT_TRUE(s.append(Rec(n), n));
    s.remove(2);
    EXPECT_EQ(s.count(), 2u);
    EXPECT_EQ(s.item(2)->FileName, "three");
    EXPECT_FALSE(s.containsKey("TWO"));
    EXPECT_TRUE(s.containsKey("THREE"));
    EXPECT_TRUE(s.append(Rec("Two"), "Two"));
    EXPECT_FALSE(s.append(Rec("three"), "three"));
    EXPECT_EQ(Names(s), (std::vector<std::string>{"one", "three", "Two"}));
}

TEST(FileSet, PositionsOutsideTheSetThrow) {
    FileSet s;
    EXPECT_THROW(s.item(1), std::out_of_range);
    EXPECT_TRUE(s.append(Rec("x")));
    EXPECT_THROW(s.item(0), std::out_of_range);
    EXPECT_THROW(s.item(2), std::out_of_range);
    EXPECT_THROW(s.remove(2), std::out_of_range);
    EXPECT_EQ(s.count(), 1u);
}

// What the classification moves records with: a position outside the other set, or the set itself,
// throws and leaves the set as it was, its keys and folds included.
TEST(FileSet, AppendFromThatThrowsChangesNothing) {
    FileSet from;
    ASSERT_TRUE(from.append(Rec("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9"));  // a stored fold
    FileSet to;
    ASSERT_TRUE(to.append(Rec("kept"), "kept"));
    to.appendFrom(from, 1);
    const auto unchanged = [&to] {
        EXPECT_EQ(Names(to), (std::vector<std::string>{"kept", "\xc3\xa9t\xc3\xa9"}));
        EXPECT_TRUE(to.everyRecordFolded());
        EXPECT_TRUE(to.containsKey("KEPT"));
        EXPECT_FALSE(to.containsKey("\xc3\x89T\xc3\x89"));  // moved without its key
    };
    unchanged();
    EXPECT_THROW(to.appendFrom(from, 0), std::out_of_range);
    EXPECT_THROW(to.appendFrom(from, 2), std::out_of_range);
    unchanged();
    EXPECT_THROW(to.appendFrom(to, 1), std::invalid_argument);
    unchanged();
    const FoldedView fold = to.FoldedKey(2);
    EXPECT_EQ(std::string(fold.text), FoldName("\xc3\xa9t\xc3\xa9"));
}

TEST(FileSet, RecordsAreSharedNotCopied) {
    FileSet a, b;
    auto r = Rec("shared", 5);
    EXPECT_TRUE(a.append(r, "shared"));
    EXPECT_TRUE(b.append(a.item(1)));
    a.remove(1);
    EXPECT_EQ(b.item(1).get(), r.get());
}

// Many keyed appends and removals against a plain model: the key table must survive growth,
// compaction and collisions of its short hashes.
TEST(FileSet, KeyTableAgreesWithAModelUnderChurn) {
    FileSet s;
    std::vector<std::string> model;  // folded keys in order
    unsigned seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    for (int step = 0; step < 20000; ++step) {
        const std::string name = std::string("n").append(std::to_string(next() % 3000));
        if (next() % 3 != 0 || model.empty()) {
            std::string upper = name;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const bool present = std::find(model.begin(), model.end(), upper) != model.end();
            const std::string spelled = next() % 2 ? name : upper;
            EXPECT_EQ(s.append(Rec(spelled), spelled), !present) << spelled;
            if (!present) model.push_back(upper);
        } else {
            const std::size_t pos = next() % model.size() + 1;
            s.remove(pos);
            model.erase(model.begin() + static_cast<long>(pos - 1));
        }
    }
    ASSERT_EQ(s.count(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        EXPECT_TRUE(s.containsKey(model[i]));
        std::string upper(s.item(i + 1)->FileName);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(upper, model[i]);
    }
}

// Each key's fold is kept, stored or implied by an ASCII name, and survives removals in between.
TEST(FileSet, FoldedKeysAreTheKeysFoldsThroughRemovals) {
    struct Case {
        const char* name;
        const char* key;  // nullptr: the name itself
    };
    const Case cases[] = {
        {"readme.txt", nullptr},
        {"\xc3\xa9t\xc3\xa9.jpg", nullptr},  // stored: beyond ASCII
        {"bad-\xff", nullptr},
        {"plain", "Other-Key"},  // stored: another key
        {"Stra\xc3\x9f"
         "e",
         nullptr},
        {"zeta", nullptr},
        {"MiXeD.Case", nullptr},
        {"", nullptr},
    };
    FileSet s;
    std::vector<std::string> keys;
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            const std::string name = std::to_string(round) + c.name;
            const std::string key = c.key ? std::to_string(round) + c.key : name;
            ASSERT_TRUE(s.append(Rec(name), key)) << key;
            keys.push_back(key);
        }
    }
    // Remove every third record: folds after a gap must move with their records.
    std::vector<char> bRemoved(s.count(), 0);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < bRemoved.size(); ++i) {
        bRemoved[i] = i % 3 == 1;
        if (!bRemoved[i]) kept.push_back(keys[i]);
    }
    s.removeMarked(bRemoved);
    ASSERT_EQ(s.count(), kept.size());
    EXPECT_TRUE(s.everyRecordKeyed());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const FoldedView fold = s.FoldedKey(i + 1);
        std::string text;
        for (std::size_t k = 0; k < fold.size(); ++k) text.push_back(fold[k]);
        EXPECT_EQ(text, FoldName(kept[i])) << kept[i];
        EXPECT_TRUE(s.containsKey(kept[i])) << kept[i];
        EXPECT_FALSE(s.append(Rec("x"), FoldName(kept[i]))) << kept[i];
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i % 3 == 1) {
            EXPECT_FALSE(s.containsKey(keys[i])) << keys[i];
        }
    }

    EXPECT_TRUE(s.append(Rec("unkeyed")));
    EXPECT_FALSE(s.everyRecordKeyed());
}

// A record moved to an unkeyed set with the fold of the set it leaves keeps that fold there, among
// records of another kind, through removals; one appended without a fold makes the set say so.
TEST(FileSet, AppendedFoldsAreKeptWithoutKeys) {
    const char* names[] = {"readme.txt",
                           "\xc3\xa9t\xc3\xa9.jpg",
                           "bad-\xff",
                           "MiXeD.Case",
                           "Stra\xc3\x9f"
                           "e",
                           ""};
    FileSet from;
    for (const char* name : names) ASSERT_TRUE(from.append(Rec(name), std::string(name)));
    FileSet to;
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < from.count(); ++i) to.appendFrom(from, i + 1);
    EXPECT_TRUE(to.everyRecordFolded());
    EXPECT_FALSE(to.anyRecordKeyed());
    std::vector<char> bRemoved(to.count(), 0);
    bRemoved[1] = bRemoved[4] = 1;  // a stored fold and an ASCII one
    to.removeMarked(bRemoved);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < bRemoved.size(); ++i)
        if (!bRemoved[i]) expected.push_back(FoldName(names[i % std::size(names)]));
    ASSERT_EQ(to.count(), expected.size());
    for (std::size_t i = 0; i < to.count(); ++i) {
        const FoldedView fold = to.FoldedKey(i + 1);
        std::string text;
        for (std::size_t k = 0; k < fold.size(); ++k) text.push_back(fold[k]);
        EXPECT_EQ(text, expected[i]) << i;
    }
    EXPECT_TRUE(to.append(Rec("plain")));
    EXPECT_FALSE(to.everyRecordFolded());
}

// Const lookups only read: several threads may look up in one set at once and all get the truth.
TEST(FileSet, ThreadsMayReadOneSetAtOnce) {
    FileSet s;
    constexpr int kNames = 20000;
    for (int i = 0; i < kNames; ++i) {
        const std::string name = (i % 2 ? "\xc3\xa9-" : "name-") + std::to_string(i);
        ASSERT_TRUE(s.append(Rec(name), name));
    }
    std::atomic<int> wrong = 0;
    {
        std::vector<std::jthread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&s, &wrong, t] {
                for (int i = t; i < 4 * kNames; i += 3) {
                    const int n = i % kNames;
                    const std::string name = (n % 2 ? "\xc3\x89-" : "NAME-") + std::to_string(n);
                    if (!s.containsKey(name) || s.containsKey(name + "?")) ++wrong;
                }
            });
        }
    }
    EXPECT_EQ(wrong.load(), 0);
}

// Building a keyed set at once, on threads, against the reference: one append after another.
namespace {

struct AllKeyedCase {
    const char* what;
    std::vector<std::string> names;
};

// n names of which many are case variants of earlier ones (and a few non-ASCII), as a directory
// copied from a file system that ignores case into one that does not might hold.
std::vector<std::string> ManyWithVariants(std::size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = i % 3 == 2 ? i / 7 : i;  // every third names an earlier one again
        std::string name = (k % 5 == 0 ? "\xc3\xa9t\xc3\xa9-" : "photo-") + std::to_string(k);
        if (k != i) {
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (k % 5 == 0) name.replace(0, 2, "\xc3\x89");  // the upper-case É, not é
        }
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<AllKeyedCase> AllKeyedCases() {
    std::vector<AllKeyedCase> cases = {
        {"empty", {}},
        {"one", {"only.txt"}},
        {"case variants", {"a.txt", "B", "A.TXT", "b", "a.Txt", "c", "C", "a.txt"}},
        {"non-ASCII variants",
         {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", "\xc3\x89t\xc3\xa9", "stra\xc3\x9f-e",
          "STRASS-E", "\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1",
          "\xcf\x83\xce\xbf\xcf\x86\xce\xaf\xce\xb1"}},
        {"bytes that are not UTF-8",
         {"caf\xe9", "CAF\xe9", "caf\xc9", "\xff", "\xff", "\xc3", "\xc3(", "x\xc3\xa9\xff"}},
        {"empty name among others", {"", "a", "", "A"}},
        // A name is hashed eight bytes at a time, its letters raised as they are read: names
        // ending on both sides of a word's bound, and the bytes beside the letters' ranges.
        {"lengths around eight bytes",
         {"abcdefg", "ABCDEFG", "abcdefgh", "ABCDEFGH", "abcdefghi", "ABCDEFGHi",
          "aBcDeFgHiJkLmNoPq", "AbCdEfGhIjKlMnOpQ", "abcdefgh\xc3\xa9", "ABCDEFGH\xc3\x89"}},
        {"bytes beside the letters",
         {"`{@[", "@[`{", "`{@[az`{@[AZ`{", "@[@[AZ@[@[AZ@[", "~_^", "~_^"}},
    };
    cases.push_back({"100k distinct", {}});
    for (int i = 0; i < 100000; ++i)
        cases.back().names.push_back("IMG_" + std::to_string(i) + ".jpg");
    cases.push_back({"100k, many left out", ManyWithVariants(100000)});
    return cases;
}

}  // namespace

TEST(FileSet, AllKeyedAtOnceIsTheSerialAppendRecordForRecord) {
    for (const AllKeyedCase& c : AllKeyedCases()) {
        auto store = std::make_shared<std::vector<clsFile>>(c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            (*store)[i].FileName = c.names[i];
            (*store)[i].FileSize = static_cast<std::int64_t>(i);
        }
        // The reference: one append after another, each keyed by its name.
        FileSet serial;
        std::vector<std::size_t> serialRefused;
        for (std::size_t i = 0; i < store->size(); ++i)
            if (!serial.append(FileSet::Record(store, &(*store)[i]), (*store)[i].FileName))
                serialRefused.push_back(i);

        // The build folds and hashes every name itself, or is handed the hashes, as a scan
        // finds them while it lists.
        for (const auto& [nThreads, bHashed] :
             {std::pair{1u, false}, {3u, false}, {16u, false}, {1u, true}, {16u, true}}) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(nThreads) +
                         (bHashed ? ", hashes given" : ""));
            FileSet::Records records;
            KeyHashes hashes;
            bool bBeyondAscii = false;
            std::string sFolded;
            for (const clsFile& r : *store) {
                records.push_back(&r);
                if (bHashed)
                    hashes.hashes.push_back(FileSet::KeyHash(r.FileName, sFolded, &bBeyondAscii));
            }
            hashes.bAllAscii = bHashed && !bBeyondAscii;
            FileSet all;
            const std::vector<std::size_t> refused =
                all.appendAllKeyed(std::move(records), store, nThreads, std::move(hashes));
            EXPECT_EQ(refused, serialRefused);
            ASSERT_EQ(all.count(), serial.count());
            EXPECT_TRUE(all.everyRecordKeyed());
            EXPECT_EQ(all.records(), serial.records());  // the same records, in the same order
            std::size_t nWrong = 0;
            for (std::size_t p = 1; p <= all.count(); ++p) {
                const FoldedView a = all.FoldedKey(p), s = serial.FoldedKey(p);
                if (!FoldsEqual(a, s) || a.bRaise != s.bRaise) ++nWrong;
                if (all.ownerOf(p) != store) ++nWrong;
            }
            // Every name, kept or left out, leads to the record that keeps its fold.
            for (const std::string& name : c.names)
                if (all.keyPosition(name) != serial.keyPosition(name)) ++nWrong;
            for (const char* absent : {"absent", "IMG_100000.jpg", "\xc3\xa9"})
                if (all.containsKey(absent) != serial.containsKey(absent)) ++nWrong;
            EXPECT_EQ(nWrong, 0u);
            // And the set is an ordinary keyed set from then on.
            std::vector<std::uint32_t> viaAll, viaSerial;
            ASSERT_TRUE(serial.KeyIndicesIn(all, viaAll));
            ASSERT_TRUE(serial.KeyIndicesIn(serial, viaSerial));
            EXPECT_EQ(viaAll, viaSerial);
            EXPECT_FALSE(all.append(FileSet::Record(store, store->empty() ? nullptr : &(*store)[0]),
                                    c.names.empty() ? "absent" : c.names[0]) &&
                         !c.names.empty());
        }
    }
}

TEST(FileSet, AllKeyedAtOnceNeedsAnEmptySet) {
    FileSet s;
    ASSERT_TRUE(s.append(Rec("a"), "a"));
    auto store = std::make_shared<clsFile>();
    store->FileName = "b";
    EXPECT_THROW((void)s.appendAllKeyed({store.get()}, store, 4), std::logic_error);
    EXPECT_EQ(Names(s), std::vector<std::string>{"a"});
    // Hashes, when given, are one per record.
    FileSet empty;
    EXPECT_THROW((void)empty.appendAllKeyed({store.get()}, store, 4, {{1u, 2u}}),
                 std::invalid_argument);
    EXPECT_TRUE(empty.empty());
}

// A set hands each record out with the owner that keeps it alive, and keeps the owners through
// removals: records of one owner are one run, however many there are.
TEST(FileSet, EachRecordComesWithItsOwner) {
    auto one = std::make_shared<std::vector<clsFile>>(3);
    auto other = std::make_shared<std::vector<clsFile>>(2);
    FileSet s;
    for (const auto& [store, i] :
         std::vector<std::pair<std::shared_ptr<std::vector<clsFile>>, int>>{
             {one, 0}, {one, 1}, {other, 0}, {one, 2}, {other, 1}})
        ASSERT_TRUE(s.append(FileSet::Record(store, &(*store)[static_cast<std::size_t>(i)])));
    // 1 for a record kept alive by `one`, 2 by `other`.
    const auto ownersOf = [&](const FileSet& set) {
        std::vector<int> out;
        for (std::size_t p = 1; p <= set.count(); ++p) {
            const std::shared_ptr<const void>& o = set.ownerOf(p);
            const auto same = [&o](const auto& x) {
                return !o.owner_before(x) && !x.owner_before(o);
            };
            out.push_back(same(one) ? 1 : same(other) ? 2 : 0);
        }
        return out;
    };
    EXPECT_EQ(ownersOf(s), (std::vector<int>{1, 1, 2, 1, 2}));
    s.removeMarked({0, 0, 1, 0, 0});
    EXPECT_EQ(ownersOf(s), (std::vector<int>{1, 1, 1, 2}));
    FileSet::Record kept = s.item(3);
    EXPECT_EQ(kept.get(), &(*one)[2]);
    const std::weak_ptr<std::vector<clsFile>> watch = one;
    one.reset();
    s.removeMarked({1, 1, 0, 1});
    EXPECT_FALSE(watch.expired()) << "a handed-out record keeps its owner";
    s = FileSet();
    EXPECT_FALSE(watch.expired());
    kept.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_THROW(s.ownerOf(1), std::out_of_range);
}

// Gathering records from two sets at once, on threads, against the reference: appendFrom of one
// pick after another.
namespace {

using Store = std::shared_ptr<std::vector<clsFile>>;

Store StoreOf(const std::vector<std::string>& names) {
    auto store = std::make_shared<std::vector<clsFile>>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        (*store)[i].FileName = names[i];
        (*store)[i].FileSize = static_cast<std::int64_t>(i);
    }
    return store;
}

// n names, every fifth beyond ASCII (a stored fold), the rest plain.
std::vector<std::string> MixedNames(const std::string& prefix, std::size_t n) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i)
        names.push_back((i % 5 == 0 ? "\xc3\xa9t\xc3\xa9-" : "Photo-") + prefix +
                        std::to_string(i));
    return names;
}

// Everything a set shows of itself, position by position.
struct Seen {
    std::vector<const clsFile*> records;
    std::vector<std::string> folds;
    std::vector<bool> raised;
    // By what they keep alive: a run's owner may point at any of its records.
    std::vector<std::shared_ptr<const void>> owners;
    bool bFolded = false, bKeyed = false, bAnyKeyed = false;
    bool operator==(const Seen& o) const {
        const auto same = [](const std::shared_ptr<const void>& a,
                             const std::shared_ptr<const void>& b) {
            return !a.owner_before(b) && !b.owner_before(a);
        };
        return records == o.records && folds == o.folds && raised == o.raised &&
               std::equal(owners.begin(), owners.end(), o.owners.begin(), o.owners.end(), same) &&
               bFolded == o.bFolded && bKeyed == o.bKeyed && bAnyKeyed == o.bAnyKeyed;
    }
};

Seen SeenOf(const FileSet& s) {
    Seen out;
    out.records.assign(s.records().begin(), s.records().end());
    for (std::size_t p = 1; p <= s.count(); ++p) {
        const FoldedView fold = s.FoldedKey(p);
        std::string text;
        for (std::size_t k = 0; k < fold.size(); ++k) text.push_back(fold[k]);
        out.folds.push_back(text);
        out.raised.push_back(fold.bRaise);
        out.owners.push_back(s.ownerOf(p));
    }
    for (const auto& owner : s.owners()) out.owners.push_back(owner);
    out.bFolded = s.everyRecordFolded();
    out.bKeyed = s.everyRecordKeyed();
    out.bAnyKeyed = s.anyRecordKeyed();
    return out;
}

// Sets of every kind a comparison gathers from: a scan's keyed set, a class made of records
// moved with their folds from two owners, a plain set without folds, and an empty one.
struct GatherSources {
    Store one = StoreOf(MixedNames("a", 60000));
    Store two = StoreOf(MixedNames("b", 300));
    Store plainStore = StoreOf({"plain.txt", "\xc3\xa9t\xc3\xa9.plain", "PLAIN2"});
    FileSet keyed, moved, plain, empty;
    GatherSources() {
        FileSet::Records records;
        for (const clsFile& r : *one) records.push_back(&r);
        EXPECT_TRUE(keyed.appendAllKeyed(std::move(records), one).empty());
        FileSet other;
        for (std::size_t i = 0; i < two->size(); ++i)
            EXPECT_TRUE(other.append(FileSet::Record(two, &(*two)[i]), (*two)[i].FileName));
        // Runs of owners: a few of one, then of the other, by turns.
        for (std::size_t i = 0; i < 300; ++i) moved.appendFrom(i % 20 < 10 ? keyed : other, i + 1);
        for (const clsFile& r : *plainStore)
            EXPECT_TRUE(plain.append(FileSet::Record(plainStore, &r)));
    }
};

}  // namespace

TEST(FileSet, GatheringFromTwoSetsIsAppendFromPickByPick) {
    GatherSources src;
    struct Target {
        const char* what;
        std::function<FileSet()> make;
    };
    const std::vector<Target> targets = {{"an empty set", [] { return FileSet(); }},
                                         {"a keyed set of ASCII names",
                                          [kept = Rec("kept")] {
                                              FileSet s;
                                              EXPECT_TRUE(s.append(kept, "kept"));
                                              return s;
                                          }},
                                         {"a set with stored folds", [&src] {
                                              FileSet s;
                                              s.appendFrom(src.keyed, 1);  // a stored fold
                                              s.appendFrom(src.keyed, 2);
                                              return s;
                                          }}};
    struct Case {
        const char* what;
        const FileSet* first;
        const FileSet* second;
        std::vector<std::uint32_t> picks;
    };
    const auto nKeyed = static_cast<std::uint32_t>(src.keyed.count());
    std::vector<Case> cases = {
        {"no picks", &src.keyed, &src.moved, {}},
        {"from the first only", &src.keyed, &src.moved, {0, 5, 1, 10, 10, 3}},
        {"from the second only", &src.keyed, &src.moved, {nKeyed + 299, nKeyed, nKeyed + 12}},
        {"by turns, owners in runs", &src.moved, &src.keyed, {0, 1, 300, 2, 15, 301, 305, 299}},
        {"from a set without folds",
         &src.keyed,
         &src.plain,
         {nKeyed + 1, 0, nKeyed, 1, nKeyed + 2}},
        {"an empty first", &src.empty, &src.moved, {0, 299, 150}},
    };
    // Enough picks for threads, from both sets, in an order that jumps about.
    Case large{"many, in a jumbled order", &src.keyed, &src.moved, {}};
    for (std::uint32_t k = 0; k < 100000; ++k)
        large.picks.push_back(k % 9 == 4 ? nKeyed + k % 300 : (k * 7919u) % nKeyed);
    cases.push_back(std::move(large));

    for (const Target& target : targets) {
        for (const Case& c : cases) {
            FileSet reference = target.make();
            for (const std::uint32_t pick : c.picks) {
                if (pick < c.first->count())
                    reference.appendFrom(*c.first, pick + 1);
                else
                    reference.appendFrom(*c.second, pick - c.first->count() + 1);
            }
            const Seen expected = SeenOf(reference);
            for (const unsigned nThreads : {1u, 4u, 16u}) {
                SCOPED_TRACE(std::string(target.what) + ", " + c.what + ", threads " +
                             std::to_string(nThreads));
                FileSet gathered = target.make();
                gathered.appendAllFrom(*c.first, *c.second, c.picks, nThreads);
                EXPECT_TRUE(SeenOf(gathered) == expected);
                // The gathered folds serve look-ups as the reference's do.
                std::vector<std::uint32_t> viaGathered, viaReference;
                ASSERT_TRUE(gathered.KeyIndicesIn(src.keyed, viaGathered));
                ASSERT_TRUE(reference.KeyIndicesIn(src.keyed, viaReference));
                EXPECT_EQ(viaGathered, viaReference);
                EXPECT_EQ(gathered.containsKey("kept"), reference.containsKey("kept"));
            }
        }
    }
}

TEST(FileSet, AGatherThatThrowsChangesNothing) {
    GatherSources src;
    FileSet to;
    to.appendFrom(src.keyed, 1);
    ASSERT_TRUE(to.append(Rec("kept"), "kept"));
    const Seen before = SeenOf(to);
    const auto nAll = static_cast<std::uint32_t>(src.keyed.count() + src.moved.count());
    // A bad pick at the very end of many, found by the last of several threads.
    std::vector<std::uint32_t> picks(70000);
    for (std::uint32_t k = 0; k < picks.size(); ++k) picks[k] = k % nAll;
    picks.back() = nAll;
    for (const unsigned nThreads : {1u, 8u}) {
        EXPECT_THROW(to.appendAllFrom(src.keyed, src.moved, picks, nThreads), std::out_of_range);
        EXPECT_TRUE(SeenOf(to) == before);
    }
    const std::uint32_t one[] = {0};
    EXPECT_THROW(to.appendAllFrom(to, src.keyed, one), std::invalid_argument);
    EXPECT_THROW(to.appendAllFrom(src.keyed, to, one), std::invalid_argument);
    EXPECT_TRUE(SeenOf(to) == before);
    EXPECT_TRUE(to.containsKey("KEPT"));
}

// A large set loses records on threads as it would one by one: its keys, folds and owners are those
// of a set made of what is kept.
TEST(FileSet, RemovingManyIsMakingASetOfTheRest) {
    const Store one = StoreOf(MixedNames("a", 50000));
    const Store two = StoreOf(MixedNames("b", 50000));
    struct Marks {
        const char* what;
        std::function<bool(std::size_t)> removed;
    };
    const std::vector<Marks> marks = {
        {"none", [](std::size_t) { return false; }},
        {"all", [](std::size_t) { return true; }},
        {"all but every seventh", [](std::size_t i) { return i % 7 != 0; }},
        {"the first half", [](std::size_t i) { return i < 50000; }},
        {"scattered", [](std::size_t i) { return (i * 2654435761u) % 5 < 2; }},
    };
    for (const bool bKeyed : {true, false}) {
        // Records of two owners by turns in runs of a thousand, keyed or moved with their folds.
        const auto recordAt = [&](std::size_t i) {
            const Store& store = (i / 1000) % 2 ? two : one;
            return FileSet::Record(store, &(*store)[i / 2000 * 1000 + i % 1000]);
        };
        FileSet keySource;  // what the unkeyed set's folds come from
        for (std::size_t i = 0; i < 100000; ++i)
            ASSERT_TRUE(keySource.append(recordAt(i), recordAt(i)->FileName));
        const auto build = [&](const std::function<bool(std::size_t)>& skip) {
            FileSet s;
            for (std::size_t i = 0; i < 100000; ++i) {
                if (skip(i)) continue;
                if (bKeyed)
                    EXPECT_TRUE(s.append(recordAt(i), recordAt(i)->FileName));
                else
                    s.appendFrom(keySource, i + 1);
            }
            return s;
        };
        const FileSet full = build([](std::size_t) { return false; });
        for (const Marks& m : marks) {
            SCOPED_TRACE(std::string(m.what) + (bKeyed ? ", keyed" : ", folds only"));
            FileSet s = full;
            std::vector<char> bRemoved(s.count());
            for (std::size_t i = 0; i < bRemoved.size(); ++i) bRemoved[i] = m.removed(i);
            s.removeMarked(bRemoved);
            const FileSet expected = build(m.removed);
            EXPECT_TRUE(SeenOf(s) == SeenOf(expected));
            std::size_t nWrong = 0;
            for (std::size_t i = 0; i < 100000; ++i)
                if (s.keyPosition(recordAt(i)->FileName) !=
                    expected.keyPosition(recordAt(i)->FileName))
                    ++nWrong;
            EXPECT_EQ(nWrong, 0u);
            // Still an ordinary keyed set: a kept name refuses its case variant.
            if (bKeyed && !s.empty()) {
                EXPECT_FALSE(s.append(Rec("x"), FoldName(s.item(1)->FileName)));
            }
        }
    }
}
