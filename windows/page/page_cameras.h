// The cameras of the page check: the page that each one gets.
#pragma once

namespace page_check {

struct PageCamera {
    const char* Page;   // the page's name in the files
    const char* Model;  // the simulated camera of the catalogue
};

// An extended camera gets the full page, a base camera the light one.
const PageCamera kPageCameras[] = {
    {"full", "13300080"},
    {"light", "13300000"},
};

}  // namespace page_check
