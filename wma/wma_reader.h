// The WMA reader component (Wma9Reader): one ASF file per open, its last audio stream decoded
// on a producer thread into a pipe that Read drains, its header attributes by name.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "platform/com_object.h"
#include "platform/com_stream.h"
#include "platform/file_descriptor.h"
#include "wma/asf_audio_source.h"
#include "wma/asf_header.h"
#include "wma/wma9_reader_api.h"
#include "wma/wma_module.h"

namespace velmo::wma {

class Wma9Reader final : public com::Object<com::Facet<IWma9Reader, IID_IWma9Reader>> {
 public:
  Wma9Reader() : Object(&Module()) {}

  // IUnknown and IWma9Reader are this object; IStream is its second facet over the source file.
  HRESULT QueryInterface(com::REFIID riid, void** ppv) override;

  HRESULT Open(const WCHAR* path) override;
  HRESULT OpenHandle(intptr_t handle) override;
  HRESULT GetFormat(engine::PcmFormat* format, uint32_t* bitrate) override;
  HRESULT GetAttribute(const WCHAR* name, WCHAR** value) override;
  HRESULT GetDuration(uint32_t* milliseconds) override;
  HRESULT Read(void* buffer, uint32_t size, uint32_t* read) override;
  HRESULT Close() override;
  HRESULT GetProgress(uint32_t* percent) override;

 private:
  ~Wma9Reader() override;

  // The IStream facet: the source file read by the decoding layer. Its reference counting and
  // interfaces are the reader's.
  class SourceStream final : public com::IStream {
   public:
    explicit SourceStream(Wma9Reader& owner) : owner_(owner) {}
    virtual ~SourceStream() = default;
    HRESULT QueryInterface(com::REFIID riid, void** ppv) override { return owner_.QueryInterface(riid, ppv); }
    com::ULONG AddRef() override { return owner_.AddRef(); }
    com::ULONG Release() override { return owner_.Release(); }
    HRESULT Read(void* buffer, com::ULONG size, com::ULONG* read) override;
    HRESULT Write(const void* data, com::ULONG size, com::ULONG* written) override;
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) override;
    HRESULT SetSize(uint64_t size) override;
    HRESULT CopyTo(com::IStream* target, uint64_t size, uint64_t* read, uint64_t* written) override;
    HRESULT Commit(uint32_t flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(uint64_t offset, uint64_t size, uint32_t type) override;
    HRESULT UnlockRegion(uint64_t offset, uint64_t size, uint32_t type) override;
    HRESULT Stat(com::STATSTG* stat, uint32_t flags) override;
    HRESULT Clone(com::IStream** copy) override;

   private:
    Wma9Reader& owner_;
  };

  // Opens the file held in sourceFd_: its header, then the decoding layer over the IStream.
  HRESULT OpenSource();
  HRESULT StartProducer();
  void Produce();

  SourceStream stream_{*this};
  platform::FileDescriptor sourceFd_;
  std::optional<AsfHeader> header_;
  std::unique_ptr<AsfAudioSource> source_;
  uint64_t duration_ = 0;  // 100 ns units
  bool cutShort_ = false;  // the file ends before the data its header declares
  bool producerNotStarted_ = true;
  platform::FileDescriptor pipeRead_;
  platform::FileDescriptor pipeWrite_;
  std::thread producer_;
  std::atomic<uint32_t> progress_{0};
  std::atomic<HRESULT> endStatus_{com::E_FAIL};  // what Read answers once the pipe is empty
};

}  // namespace velmo::wma
