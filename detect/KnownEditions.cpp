#include "detect/KnownEditions.h"

namespace kivo {

// The installer product codes of every released edition. A release engineer
// adds the next release here, Direct row first.
const KnownEdition knownEditions[25] = {
    {u"{64A97009-546C-4308-9062-802E154A5212}", u"V01L02", u"Standalone", true},
    {u"{6066E44D-49B3-4180-8DAE-9352EC551785}", u"V01L02", u"ECM", false},
    {u"{E72D9720-0846-4583-BF5D-76472D023DCD}", u"V01L03", u"Standalone", true},
    {u"{CDF6C2E5-EBEF-4076-8A04-E6A25287BEA5}", u"V01L03", u"ECM", false},
    {u"{E3F934D4-5E4F-4A93-9199-8574C8713C08}", u"V01L04", u"Standalone", true},
    {u"{89667C6B-814E-4618-A3E4-CCD27E15669F}", u"V01L04", u"ECM", false},
    {u"{3C76D6E0-CBD0-44C8-809F-1E5C45A2489A}", u"V01L05 beta", u"Standalone", true},
    {u"{CE4236DA-1CE6-4540-BA8D-BA96B7547654}", u"V01L05 beta", u"ECM", false},
    {u"{011CBC14-736B-416A-A42C-812CFE4AA651}", u"V01L05", u"Standalone", true},
    {u"{30DF0F7A-3E2A-4141-A8DB-0C6C403987AD}", u"V01L05", u"Managed", false},
    {u"{AA74E967-9276-4C73-9893-63E42F5A7F60}", u"V01L06", u"Standalone", true},
    {u"{8EC06E7B-19B1-4682-A230-8461EDEDC0EB}", u"V01L06", u"Managed", false},
    {u"{730FA32C-1B73-499B-8804-32BE3DC56685}", u"V01L07", u"Standalone", true},
    {u"{D67FC2FD-3D2E-4153-A3E0-F41EB3DF3DAF}", u"V01L07", u"Managed", false},
    {u"{150DE2BB-8A4C-4593-8838-EDFAC07A2995}", u"V01L08", u"Standalone", true},
    {u"{FB2EB829-E73D-4768-8C9E-A07EAD4D93F8}", u"V01L08", u"Managed", false},
    {u"{14BC59FA-7ED0-4016-8316-AEA566F0BB07}", u"V01L09", u"Direct", true},
    {u"{D5C0560D-BD3A-432A-A8BC-FA67B52991D1}", u"V01L09", u"Managed", false},
    {u"{D8932449-BB56-4172-8FA0-F04390076D65}", u"V01L09", u"Direct", true},
    {u"{605ED4E7-B57F-4177-99A0-B49054E6962E}", u"V01L09", u"Managed", false},
    {u"{0D489864-832F-4382-870E-4865B0859923}", u"V01L10", u"Direct", true},
    {u"{6D5C30A3-7DC6-4E69-A77B-FC5D6D6BB6F1}", u"V01L10", u"Managed", false},
    {u"{C930FAC6-E7AE-4577-ADD8-7F60C6E7C629}", u"V01L11", u"Direct", true},
    {u"{0912F474-977D-4359-9F11-543BCB4EA87B}", u"V01L11", u"Managed", false},
    {u"", u"", u"", false},
};

}  // namespace kivo
