// A form wired to the recording platform, with a recording device already in place.
#pragma once

#include <memory>

#include "app/frm_main.h"
#include "tests/support/recording.h"

namespace testing_support {

struct FormOnRecordingDevice {
    FormOnRecordingDevice()
        : host(platform.log),
          form(host, platform.Objects()),
          device(std::make_shared<RecordingDevice>(platform.log)) {
        form.Device = device;
    }

    RecordingPlatform platform;
    RecordingHost host;
    frmMain form;
    Ref<RecordingDevice> device;
};

}  // namespace testing_support
