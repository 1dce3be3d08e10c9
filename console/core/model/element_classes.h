// The element classes of the physical and logical configuration, one per kind of
// component, and the auxiliary element. Each is a collectable class with its own
// class id (the auxiliary element answers the base class's). Each derives display
// texts and a few numbers from its component record when the record is set
// (SetRecord), re-reads its component from the service on Refresh, and reacts to the
// events that the request queue hands it (OnEvent) by refreshing and telling the
// observers of its own dictionary what changed.
//
// What a caller may rely on: every text is read from a bounded slot of the kept
// 635-byte record, so a record from another process can never make a reader leave
// it. Refresh does nothing for an element whose server is not listed. OnEvent takes
// the 256-byte event record (nullptr for a console re-check without one). The
// enclosure class is in enclosure_element.h. User-interface thread only.
#pragma once

#include <memory>
#include <string>

#include "api/api_records.h"
#include "console/core/model/element.h"
#include "console/core/model/enclosure_element.h"

namespace vmr::console {

// Element classes whose record derives nothing: only the type and the class id.
class RSparePoolElement
    : public RElementClass<RSparePoolElement, kTypeSparePool, kClassSparePool> {};
class RAuxElement : public RElementClass<RAuxElement, kTypeAux, kClassElement> {};

// Re-reads one component of the element's server (command 40 for a physical
// element, 39 for a logical one) into `record`; false when the server is not listed
// or the command failed.
bool ReadComponent(const RElement& element, api::ApiComponent* record);
// Reads the element's component again as above and sets it as the element's record;
// false, with the record as it was, when it could not be read.
bool ReloadComponent(RElement& element);

class RHAdapterElement : public RElementClass<RHAdapterElement, kTypeAdapter, kClassAdapter> {
 public:
  void CopyFrom(const RElement& other) override;
  void SetRecord(const uint8_t* record, size_t size) override;
  void Refresh() override;
  void OnEvent(uint32_t code, const uint8_t* event) override;

  // The family name of record byte 15; a byte past the table keeps the name it had.
  const std::string& FamilyName() const { return family_; }
  const std::string& ModelName() const { return model_; }
  const std::string& SecondText() const { return second_text_; }

 private:
  std::string family_;
  std::string model_;
  std::string second_text_;
};

class RChannelElement : public RElementClass<RChannelElement, kTypeChannel, kClassChannel> {
 public:
  void Refresh() override;
  void OnEvent(uint32_t code, const uint8_t* event) override;
};

class RDeviceElement : public RElementClass<RDeviceElement, kTypeDevice, kClassDevice> {
 public:
  void CopyFrom(const RElement& other) override;
  // Also sets the state: 2 when the device state word is not 0 (down), else 1.
  void SetRecord(const uint8_t* record, size_t size) override;
  void Refresh() override;
  // A disk that no logical element uses is marked unconfigured in the kept record.
  void UpdateState() override;
  void OnEvent(uint32_t code, const uint8_t* event) override;

  const std::string& Vendor() const { return vendor_; }
  const std::string& Product() const { return product_; }
  const std::string& Revision() const { return revision_; }

 private:
  std::string vendor_;
  std::string product_;
  std::string revision_;
};

class RArrayElement : public RElementClass<RArrayElement, kTypeArray, kClassArray> {
 public:
  void CopyFrom(const RElement& other) override;
  void SetRecord(const uint8_t* record, size_t size) override;
  void Refresh() override;
  void OnEvent(uint32_t code, const uint8_t* event) override;

  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }
  // The key of the last job that reported its end on the array; null at first.
  const RElementKey& LastJobKey() const { return last_job_; }

 private:
  std::string name_;
  std::string description_;
  RElementKey last_job_;
};

class RSpareElement : public RElementClass<RSpareElement, kTypeSpare, kClassSpare> {
 public:
  void CopyFrom(const RElement& other) override;
  // Also links the spare's device (record offset 10) below it.
  void SetRecord(const uint8_t* record, size_t size) override;
  void Refresh() override;
  void OnEvent(uint32_t code, const uint8_t* event) override;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

class RArrayGroupElement
    : public RElementClass<RArrayGroupElement, kTypeArrayGroup, kClassArrayGroup> {
 public:
  void CopyFrom(const RElement& other) override;
  void SetRecord(const uint8_t* record, size_t size) override;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

class RDriveElement : public RElementClass<RDriveElement, kTypeDrive, kClassDrive> {
 public:
  void CopyFrom(const RElement& other) override;
  // Also links the drive's device (record offset 10) below it, once, and takes the
  // device's state.
  void SetRecord(const uint8_t* record, size_t size) override;
  void Refresh() override;
  void OnEvent(uint32_t code, const uint8_t* event) override;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// A new, empty element of the class for `type`; nullptr for a type outside 1..13.
std::unique_ptr<RElement> NewElement(int32_t type);

// Registers the persistent classes (key, link, element, server and the classes with
// ids of their own) with the persistence factory in id order for as long as it lives.
class ElementClassRegistry {
 public:
  ElementClassRegistry();
  ~ElementClassRegistry();
  ElementClassRegistry(const ElementClassRegistry&) = delete;
  ElementClassRegistry& operator=(const ElementClassRegistry&) = delete;

 private:
  std::vector<std::unique_ptr<persist::FactoryRegistration>> registrations_;
};

}  // namespace vmr::console
