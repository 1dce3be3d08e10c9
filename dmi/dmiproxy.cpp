// libdmiproxy.so: loaded by an outside host on a managed server. Loading it starts
// the proxy's worker (proxy_worker.h) once; unloading it stops the worker and waits
// for it before the library goes away.
#include "dmi/proxy_worker.h"

namespace {

struct Proxy {
  Proxy() { worker.Start(); }
  ~Proxy() { worker.Stop(); }
  vmr::dmi::ProxyWorker worker;
};

Proxy g_proxy;

}  // namespace

