#include <valtrix/carve/MendedSource.h>

namespace tarvo {
namespace sqlite {

struct MendedSource::Impl {
    std::string path;
    State state = State::Sound;
    std::string damage;
    unsigned int pagesPresent = 0;
    unsigned int pagesExpected = 0;
    std::vector<std::string> tablesByShape;
};

MendedSource::MendedSource(const std::string& path, const std::vector<KnownLayout>&, const std::string&)
    : impl(new Impl) {
    impl->path = path;
}

MendedSource::~MendedSource() = default;

const std::string& MendedSource::path() const { return impl->path; }
MendedSource::State MendedSource::state() const { return impl->state; }
const std::string& MendedSource::damage() const { return impl->damage; }
unsigned int MendedSource::pagesPresent() const { return impl->pagesPresent; }
unsigned int MendedSource::pagesExpected() const { return impl->pagesExpected; }
const std::vector<std::string>& MendedSource::tablesByShape() const { return impl->tablesByShape; }

} // namespace sqlite
} // namespace tarvo
