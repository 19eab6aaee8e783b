#define QL_LOG_TARGET "quillory_recorder_lib::platform::credentials"
#include "platform/linux/libsecret_credential_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <mutex>

#include "core/logger.hpp"

// libsecret's SecretService always speaks on GLib's process-wide session
// bus: its constructor sets "g-bus-type" to the session bus. This subclass
// takes that back after it, so the proxy uses the connection it is given
// ("g-connection") and the store can keep a connection of its own (one a
// lost bus does not end the process with, one a test can point elsewhere).
// Everything libsecret builds from the service (sessions, items, prompts)
// uses the service's connection.
extern "C" {
struct QlSecretService {
  SecretService parent;
};
struct QlSecretServiceClass {
  SecretServiceClass parent_class;
};
}
G_DEFINE_TYPE(QlSecretService, ql_secret_service, SECRET_TYPE_SERVICE)

static GObject* ql_secret_service_constructor(GType type, guint n_properties, GObjectConstructParam* properties) {
  GObject* object = G_OBJECT_CLASS(ql_secret_service_parent_class)->constructor(type, n_properties, properties);
  // No cached properties and no signal subscriptions either: nothing here
  // reads them, and their deliveries would queue on a main context that the
  // calling threads never run.
  g_object_set(object, "g-bus-type", G_BUS_TYPE_NONE, "g-flags",
               static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                            G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS),
               nullptr);
  return object;
}

static void ql_secret_service_class_init(QlSecretServiceClass* klass) {
  G_OBJECT_CLASS(klass)->constructor = ql_secret_service_constructor;
}

static void ql_secret_service_init(QlSecretService*) {}

namespace ql::platform {
// Named, not anonymous: a unity batch puts this file beside others.
namespace libsecret_store {

constexpr const char* kSecretsBusName = "org.freedesktop.secrets";
constexpr const char* kLogTag = "[Credentials]";

const SecretSchema kCredentialSchema = {
    "com.quillory.recorder.Credential",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

struct GHashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// The error's text without the "GDBus.Error:<name>: " that a remote error
// carries in front.
std::string error_text(GError* error) {
  if (!error) return "unknown error";
  if (g_dbus_error_is_remote_error(error)) {
    GErrorPtr copy(g_error_copy(error));
    g_dbus_error_strip_remote_error(copy.get());
    return copy->message ? copy->message : "unknown error";
  }
  return error->message ? error->message : "unknown error";
}

// The bus or the service went away, or there never was one.
bool means_no_service(GError* error) {
  if (!error) return false;
  if (error->domain == G_IO_ERROR)
    return error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_NOT_CONNECTED ||
           error->code == G_IO_ERROR_CONNECTION_REFUSED;
  if (error->domain == G_DBUS_ERROR)
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error->code == G_DBUS_ERROR_DISCONNECTED || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
           error->code == G_DBUS_ERROR_SPAWN_FAILED || error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED ||
           error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND;
  return false;
}

// A store into the default keyring when there is none (it was never made,
// and the keyring's prompt to make one could not be shown) or it is locked:
// gnome-keyring answers with an unknown object or method at the keyring's
// path, libsecret with its own codes.
bool no_usable_default_keyring(GError* error) {
  if (!error) return false;
  if (error->domain == SECRET_ERROR)
    return error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  if (error->domain == G_DBUS_ERROR)
    return error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT;
  return false;
}

constexpr const char* kNoDefaultKeyringText =
    "the desktop keyring has no default keyring to keep it in, or that keyring is locked";

std::string no_service_text(std::string_view detail) {
  return fmt::format("no Secret Service is running on the D-Bus session bus ({}): {}", kSecretsBusName, detail);
}

// The store's connection to the Secret Service.
struct Link {
  LibsecretCredentialStoreOptions options;

  // Guards every member below and serialises the calls into libsecret: a
  // store is used from several blocking threads.
  std::mutex mutex;
  GObjectPtr<GDBusConnection> connection;
  GObjectPtr<SecretService> service;
  // The unique bus name of the Secret Service `service` speaks to.
  std::string service_owner;
  bool reported_unavailable = false;

  ~Link() {
    service.reset();
    if (connection) g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    connection.reset();
  }

  CredentialResult<void> unavailable(std::string text) {
    service.reset();
    service_owner.clear();
    if (!reported_unavailable) {
      reported_unavailable = true;
      QL_WARN(kLogTag,
              "The desktop's credential store cannot be reached: {}. API keys and sign-in tokens can be neither "
              "saved nor read until a Secret Service (GNOME Keyring, KWallet, KeePassXC) runs; nothing is kept "
              "in a file in its place",
              text);
    }
    return credential_fail(CredentialError::Kind::Unavailable, std::move(text));
  }

  // A connection to the bus, made or reused. Holds `mutex`.
  CredentialResult<void> ensure_connection() {
    if (connection && !g_dbus_connection_is_closed(connection.get())) return {};
    connection.reset();
    service.reset();
    GError* raw = nullptr;
    std::string address;
    if (options.bus_address) {
      address = *options.bus_address;
    } else {
      gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
      if (!found) {
        GErrorPtr error(raw);
        return unavailable(fmt::format("no D-Bus session bus: {}", error_text(error.get())));
      }
      address = found;
      g_free(found);
    }
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* made = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &raw);
    if (!made) {
      GErrorPtr error(raw);
      return unavailable(fmt::format("no D-Bus session bus: {}", error_text(error.get())));
    }
    // The program decides when to end; a lost bus must not end the process.
    g_dbus_connection_set_exit_on_close(made, FALSE);
    connection.reset(made);
    return {};
  }

  // The unique name that owns the Secret Service's name, after asking the
  // bus to start one when none owns it. Holds `mutex`.
  CredentialResult<std::string> secret_service_owner() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      GError* raw = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(
          connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
          g_variant_new("(s)", kSecretsBusName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
      if (reply) {
        const gchar* owner = nullptr;
        g_variant_get(reply, "(&s)", &owner);
        std::string result = owner ? owner : "";
        g_variant_unref(reply);
        return result;
      }
      GErrorPtr error(raw);
      if (!g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) || attempt > 0) {
        if (means_no_service(error.get()) || g_dbus_connection_is_closed(connection.get()))
          return std::unexpected(unavailable(no_service_text(error_text(error.get()))).error());
        return credential_fail(CredentialError::Kind::Failed, error_text(error.get()));
      }
      // Nobody owns the name yet: a desktop's keyring is usually started by
      // D-Bus activation on first use.
      raw = nullptr;
      reply = g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "StartServiceByName",
                                          g_variant_new("(su)", kSecretsBusName, 0u), G_VARIANT_TYPE("(u)"),
                                          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
      if (!reply) {
        GErrorPtr start_error(raw);
        return std::unexpected(unavailable(no_service_text(error_text(start_error.get()))).error());
      }
      g_variant_unref(reply);
    }
    return credential_fail(CredentialError::Kind::Failed, "the Secret Service did not start");
  }

  // The Secret Service proxy, made again when the service behind the name
  // changed (a restarted keyring forgets the old one's session). Holds
  // `mutex`.
  CredentialResult<void> ensure_service() {
    if (auto connected = ensure_connection(); !connected) return connected;
    auto owner = secret_service_owner();
    if (!owner) return std::unexpected(owner.error());
    if (service && *owner == service_owner) return {};
    service.reset();
    GError* raw = nullptr;
    gpointer made = g_initable_new(ql_secret_service_get_type(), nullptr, &raw, "g-connection", connection.get(),
                                   "flags", SECRET_SERVICE_NONE, nullptr);
    if (!made) {
      GErrorPtr error(raw);
      if (means_no_service(error.get())) return unavailable(no_service_text(error_text(error.get())));
      return credential_fail(CredentialError::Kind::Failed, error_text(error.get()));
    }
    service.reset(SECRET_SERVICE(made));
    service_owner = std::move(*owner);
    if (reported_unavailable) {
      reported_unavailable = false;
      QL_INFO(kLogTag, "The desktop's credential store (Secret Service) can be reached again");
    }
    return {};
  }

  // Maps a failed libsecret call; a lost service is dropped so that the next
  // open() looks for it again. Holds `mutex`.
  std::unexpected<CredentialError> call_failed(GError* error) {
    if (means_no_service(error) || (connection && g_dbus_connection_is_closed(connection.get())))
      return std::unexpected(unavailable(no_service_text(error_text(error))).error());
    return credential_fail(CredentialError::Kind::Failed, error_text(error));
  }
};

class LibsecretEntry final : public CredentialEntry {
 public:
  LibsecretEntry(std::shared_ptr<Link> impl, std::string service, std::string account)
      : impl_(std::move(impl)), service_(std::move(service)), account_(std::move(account)) {}

  CredentialResult<std::string> read() override {
    std::lock_guard lock(impl_->mutex);
    if (auto ready = impl_->ensure_service(); !ready) return std::unexpected(ready.error());
    auto attributes = this->attributes();
    GError* raw = nullptr;
    std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_service_lookup_sync(impl_->service.get(), &kCredentialSchema, attributes.get(), nullptr, &raw));
    if (raw) {
      GErrorPtr error(raw);
      return impl_->call_failed(error.get());
    }
    if (!value) return credential_fail(CredentialError::Kind::NoEntry, "No matching entry found in secure storage");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes ? bytes : "", bytes ? length : 0);
  }

  CredentialResult<void> write(std::string_view secret) override {
    std::lock_guard lock(impl_->mutex);
    if (auto ready = impl_->ensure_service(); !ready) return ready;
    auto attributes = this->attributes();
    std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = fmt::format("{} ({})", account_, service_);
    GError* raw = nullptr;
    const bool stored = secret_service_store_sync(impl_->service.get(), &kCredentialSchema, attributes.get(),
                                                  SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw);
    if (!stored) {
      GErrorPtr error(raw);
      if (no_usable_default_keyring(error.get())) {
        QL_WARN(kLogTag, "The keyring kept nothing: {}", error_text(error.get()));
        return credential_fail(CredentialError::Kind::Failed, kNoDefaultKeyringText);
      }
      return impl_->call_failed(error.get());
    }
    return {};
  }

  CredentialResult<void> remove() override {
    std::lock_guard lock(impl_->mutex);
    if (auto ready = impl_->ensure_service(); !ready) return ready;
    auto attributes = this->attributes();
    GError* raw = nullptr;
    const bool removed =
        secret_service_clear_sync(impl_->service.get(), &kCredentialSchema, attributes.get(), nullptr, &raw);
    if (raw) {
      GErrorPtr error(raw);
      return impl_->call_failed(error.get());
    }
    if (!removed) return credential_fail(CredentialError::Kind::NoEntry, "No matching entry found in secure storage");
    return {};
  }

 private:
  // Borrowed strings: the table lives only for the call.
  std::unique_ptr<GHashTable, GHashTableUnref> attributes() const {
    std::unique_ptr<GHashTable, GHashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account_.c_str()));
    return table;
  }

  std::shared_ptr<Link> impl_;
  std::string service_;
  std::string account_;
};

}  // namespace libsecret_store

struct LibsecretCredentialStore::Impl : libsecret_store::Link {};

LibsecretCredentialStore::LibsecretCredentialStore(LibsecretCredentialStoreOptions options)
    : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
}

LibsecretCredentialStore::~LibsecretCredentialStore() = default;

CredentialResult<std::unique_ptr<CredentialEntry>> LibsecretCredentialStore::open(std::string_view service,
                                                                                  std::string_view account) {
  {
    std::lock_guard lock(impl_->mutex);
    if (auto ready = impl_->ensure_service(); !ready) return std::unexpected(ready.error());
  }
  return std::make_unique<libsecret_store::LibsecretEntry>(impl_, std::string(service), std::string(account));
}

}  // namespace ql::platform
