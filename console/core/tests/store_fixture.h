// A data store in a fresh folder with the fake API, a test clock and the element
// classes registered; the server "alpha" is listed (without a tree) for the tests
// that talk to one server.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/core/model/element_classes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/login_prompt.h"
#include "console/core/tests/fake_api.h"
#include "testing/fake_clock.h"

namespace vmr::console::testing {

// Answers with a scripted password and counts the prompts.
class ScriptedPrompt : public PasswordPromptPort {
 public:
  bool Prompt(std::string& user, std::string& password, RSystemElement&) override {
    ++prompts;
    if (!accept) return false;
    user = "SUPERUSER";
    password = typed;
    return true;
  }
  int prompts = 0;
  bool accept = true;
  std::string typed = "secret";
};

// Records every notification of a subject.
class Recorder : public RObserver {
 public:
  void Update(RSubject*, uint32_t code, void* data) override { seen.push_back({code, data}); }
  int Count(uint32_t code) const {
    int n = 0;
    for (auto& s : seen) n += s.first == code;
    return n;
  }
  std::vector<std::pair<uint32_t, void*>> seen;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vmr-core-XXXXXX";
    folder_ = ::mkdtemp(tmpl);
    OpenStore();
  }
  void TearDown() override {
    fake_.before_call = nullptr;  // it may hold a test's locals; closing still calls the API
    CloseStore();
    std::filesystem::remove_all(folder_);
  }
  void OpenStore(const std::string& file = "VMR.DAT", bool local_only = false) {
    StoreOptions options;
    options.folder = folder_;
    options.local_only = local_only;
    open_status_ = RDataStore::Open(file, options);
    theDataStore->SetApi(&fake_.Entries());
    theDataStore->LoginPrompt().SetCallback(&prompt_);
  }
  void CloseStore() {
    if (theDataStore) theDataStore->Systems()->Detach(&recorder_);
    RDataStore::Close();
  }
  // Lists a server without checking it; answers the stored element.
  RSystemElement* List(const std::string& name) {
    RSystemElement e;
    e.SetName(name);
    RElementKey key = theDataStore->Systems()->Insert(e);
    return theDataStore->Systems()->FindServer(key);
  }
  RSystemDictionary& Systems() { return *theDataStore->Systems(); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  vmr::testing::FakeClock clock_;
  ElementClassRegistry classes_;
  FakeApi fake_;
  ScriptedPrompt prompt_;
  Recorder recorder_;
  std::string folder_;
  uint32_t open_status_ = 0;
};

}  // namespace vmr::console::testing
