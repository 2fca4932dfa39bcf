// The application's authorization callback. PAPPL asks it for every operation it guards, naming
// the group needed: none for printing (anyone, under the name the request gives), the admin group
// for administration. A few operations PAPPL lets any printing client do (Enable-Printer,
// Disable-Printer, Cancel-Current-Job) are administration here too.
#include "authorization.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_device.h"

namespace bandoutapp {

namespace {

struct Credentials {
    std::string user, password;
};

// PAM's conversation: the user's name for a prompt that echoes, the password for one that does
// not, nothing for messages.
int Converse(int count, const pam_message **messages, pam_response **responses, void *data) {
    const auto *credentials = static_cast<const Credentials *>(data);
    auto *replies = static_cast<pam_response *>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) replies[i].resp = strdup(credentials->user.c_str());
        else if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) replies[i].resp = strdup(credentials->password.c_str());
    }
    *responses = replies;
    return PAM_SUCCESS;
}

bool PasswordIsRight(const std::string &service, const Credentials &credentials, const char *host) {
    pam_conv conversation{Converse, const_cast<Credentials *>(&credentials)};
    pam_handle_t *handle = nullptr;
    int status = pam_start(service.c_str(), credentials.user.c_str(), &conversation, &handle);
    if (status == PAM_SUCCESS && host) status = pam_set_item(handle, PAM_RHOST, host);
    if (status == PAM_SUCCESS) status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (handle) pam_end(handle, status);
    return status == PAM_SUCCESS;
}

// The name and password of an HTTP Basic Authorization header; false when there is none.
bool BasicCredentials(pappl_client_t *client, Credentials &credentials) {
    const char *field = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    if (!field || std::strncmp(field, "Basic ", 6) != 0) return false;
    char decoded[1024];
    int length = sizeof decoded;
    httpDecode64_2(decoded, &length, field + 6);
    const char *end = decoded + std::max(length, 0);
    const char *colon = std::find(static_cast<const char *>(decoded), end, ':');
    if (colon == end) return false;
    credentials.user.assign(static_cast<const char *>(decoded), colon);
    credentials.password.assign(colon + 1, end);
    return !credentials.user.empty();
}

// Root, or a member of the group (as the user's primary group or a supplementary one).
bool InGroup(const std::string &user, const char *group) {
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    if (found->pw_uid == 0) return true;
    std::vector<char> groupBuffer(65536);
    struct group groupEntry {}, *groupFound = nullptr;
    if (!group || getgrnam_r(group, &groupEntry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0 || !groupFound) return false;
    std::vector<gid_t> groups(256);
    int count = static_cast<int>(groups.size());
    if (getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0) return false;
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == groupFound->gr_gid) return true;
    return false;
}

// The operations PAPPL checks only as printing that still change the printer for everyone.
bool AdministersPrinter(ipp_op_t op) {
    return op == IPP_OP_ENABLE_PRINTER || op == IPP_OP_DISABLE_PRINTER || op == IPP_OP_CANCEL_CURRENT_JOB ||
           op == IPP_OP_PAUSE_PRINTER_AFTER_CURRENT_JOB;
}

// A Create-Printer whose file: device names a folder the device may not write is refused here,
// before the printer exists. PAPPL answers a device-uri outside the operation group as
// unsupported, naming the attribute, so the attribute is moved there.
void RefuseForbiddenDevice(pappl_client_t *client) {
    if (papplClientGetOperation(client) != IPP_OP_CREATE_PRINTER) return;
    ipp_t *request = papplClientGetRequest(client);
    ipp_attribute_t *uri = ippFindAttribute(request, "smi55357-device-uri", IPP_TAG_URI);
    std::string reason;
    if (!uri || FileDeviceUriAllowed(ippGetString(uri, 0, nullptr), reason)) return;
    papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Create-Printer refused: %s", reason.c_str());
    ippSetGroupTag(request, &uri, IPP_TAG_PRINTER);
}

http_status_t Authorize(pappl_client_t *client, const char *group, gid_t, void *data) {
    const auto *policy = static_cast<const AccessPolicy *>(data);
    const ipp_op_t op = papplClientGetOperation(client);
    Credentials credentials;
    const bool offered = BasicCredentials(client, credentials);
    if (offered && !PasswordIsRight(policy->authService, credentials, papplClientGetHostName(client))) {
        papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Authentication of \"%s\" failed.", credentials.user.c_str());
        return HTTP_STATUS_UNAUTHORIZED;
    }
    if (!group && !AdministersPrinter(op)) {
        // Printing: the job's owner is the authenticated user, otherwise the name the request gives,
        // as with a local CUPS queue; PAPPL compares it with a job's owner before letting the job
        // be cancelled, held or released, and asks again with the admin group when they differ.
        if (offered) papplClientSetUsername(client, credentials.user.c_str());
        else if (ipp_attribute_t *name = ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME))
            papplClientSetUsername(client, ippGetString(name, 0, nullptr));
        return HTTP_STATUS_CONTINUE;
    }
    if (!offered) return HTTP_STATUS_UNAUTHORIZED;
    if (!InGroup(credentials.user, group ? group : policy->adminGroup.c_str())) {
        papplLogClient(client, PAPPL_LOGLEVEL_INFO, "\"%s\" is not in group \"%s\".", credentials.user.c_str(),
                       group ? group : policy->adminGroup.c_str());
        return HTTP_STATUS_FORBIDDEN;
    }
    papplClientSetUsername(client, credentials.user.c_str());
    RefuseForbiddenDevice(client);
    return HTTP_STATUS_CONTINUE;
}

}  // namespace

void SetAccessPolicy(pappl_system_t *system, const AccessPolicy &policy) {
    papplSystemSetAdminGroup(system, policy.adminGroup.c_str());
    papplSystemSetAuthCallback(system, "Basic", Authorize, const_cast<AccessPolicy *>(&policy));
}

}  // namespace bandoutapp
