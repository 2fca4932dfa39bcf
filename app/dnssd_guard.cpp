// The framework's dnssd: devices on a machine where no DNS-SD daemon runs. PAPPL 1.3.1 then has
// no Avahi client and passes a null one to avahi_service_browser_new (looking for printers, as
// PAPPL-find-devices and `bandout-app devices` ask) and to avahi_service_resolver_new (opening a
// dnssd: printer), both of which assert and end the process. The executable's own definitions
// (exported with app/interposed.list) refuse a null client, which the framework takes as a
// lookup that failed: the search goes on with the other schemes and the job waits for its device.
#include <avahi-client/lookup.h>
#include <dlfcn.h>

namespace {

template <typename Function> Function Avahi(const char *name) { return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name)); }

}  // namespace

extern "C" __attribute__((visibility("default"))) AvahiServiceBrowser *avahi_service_browser_new(
    AvahiClient *client, AvahiIfIndex interface, AvahiProtocol protocol, const char *type, const char *domain, AvahiLookupFlags flags,
    AvahiServiceBrowserCallback callback, void *data) {
    using Browse = decltype(&avahi_service_browser_new);
    static const auto browse = Avahi<Browse>("avahi_service_browser_new");
    if (!client || !browse) return nullptr;
    return browse(client, interface, protocol, type, domain, flags, callback, data);
}

extern "C" __attribute__((visibility("default"))) AvahiServiceResolver *avahi_service_resolver_new(
    AvahiClient *client, AvahiIfIndex interface, AvahiProtocol protocol, const char *name, const char *type, const char *domain,
    AvahiProtocol addressProtocol, AvahiLookupFlags flags, AvahiServiceResolverCallback callback, void *data) {
    using Resolve = decltype(&avahi_service_resolver_new);
    static const auto resolve = Avahi<Resolve>("avahi_service_resolver_new");
    if (!client || !resolve) return nullptr;
    return resolve(client, interface, protocol, name, type, domain, addressProtocol, flags, callback, data);
}
