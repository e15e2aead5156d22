// Date: a time in milliseconds since 1970 UTC, read and set in local time or UTC, with the
// calendar worked out by day arithmetic so that out-of-range parts roll over (month 12 is
// January of the next year) and no date is out of the C library's reach.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "lib.h"

namespace movie::avm1 {

using lib::arg;
using lib::define;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMsPerDay = 86400000.0;
constexpr double kMaxTime = 8.64e15;  // 100 million days either side of 1970

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
double daysFromCivil(double y, double m, double d) {
  y -= m <= 2 ? 1 : 0;
  const double era = std::floor(y / 400);
  const double yoe = y - era * 400;
  const double mp = m > 2 ? m - 3 : m + 9;
  const double doy = std::floor((153 * mp + 2) / 5) + d - 1;
  const double doe = yoe * 365 + std::floor(yoe / 4) - std::floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  double year, month, day;  // month 0-11
};

Civil civilFromDays(double z) {
  z += 719468;
  const double era = std::floor(z / 146097);
  const double doe = z - era * 146097;
  const double yoe =
      std::floor((doe - std::floor(doe / 1460) + std::floor(doe / 36524) - std::floor(doe / 146096)) / 365);
  const double doy = doe - (365 * yoe + std::floor(yoe / 4) - std::floor(yoe / 100));
  const double mp = std::floor((5 * doy + 2) / 153);
  const double d = doy - std::floor((153 * mp + 2) / 5) + 1;
  const double m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m - 1, d};
}

// A day from parts whose month may be outside 0-11.
double makeDay(double year, double month, double date) {
  const double y = year + std::floor(month / 12);
  const double m = month - std::floor(month / 12) * 12;
  return daysFromCivil(y, m + 1, 1) + date - 1;
}

double timeClip(double t) { return std::isfinite(t) && std::fabs(t) <= kMaxTime ? std::trunc(t) : kNaN; }

// The local zone's offset from UTC at a UTC time, in ms (east positive).
double zoneOffset(double utc) {
  if (!std::isfinite(utc)) return 0;
  // Beyond what time_t and the zone files know, the offset of the nearest reachable year.
  const double clamped = std::clamp(utc, -8.0e12, 8.0e12);
  const std::time_t secs = static_cast<std::time_t>(std::floor(clamped / 1000));
  std::tm tm{};
  if (!localtime_r(&secs, &tm)) return 0;
  return static_cast<double>(tm.tm_gmtoff) * 1000;
}
double toLocal(double utc) { return utc + zoneOffset(utc); }
double toUtc(double local) {
  const double guess = local - zoneOffset(local);
  return local - zoneOffset(guess);
}

struct Parts {
  double year, month, date, hours, minutes, seconds, ms, day;
};

Parts split(double t) {
  const double days = std::floor(t / kMsPerDay);
  double rest = t - days * kMsPerDay;
  const Civil c = civilFromDays(days);
  Parts p{};
  p.year = c.year;
  p.month = c.month;
  p.date = c.day;
  p.hours = std::floor(rest / 3600000);
  rest -= p.hours * 3600000;
  p.minutes = std::floor(rest / 60000);
  rest -= p.minutes * 60000;
  p.seconds = std::floor(rest / 1000);
  p.ms = rest - p.seconds * 1000;
  p.day = std::fmod(std::fmod(days + 4, 7) + 7, 7);  // 1970-01-01 was a Thursday
  return p;
}

double join(const Parts& p) {
  for (double x : {p.year, p.month, p.date, p.hours, p.minutes, p.seconds, p.ms})
    if (!std::isfinite(x)) return kNaN;
  return makeDay(std::trunc(p.year), std::trunc(p.month), std::trunc(p.date)) * kMsPerDay +
         std::trunc(p.hours) * 3600000 + std::trunc(p.minutes) * 60000 + std::trunc(p.seconds) * 1000 +
         std::trunc(p.ms);
}

// Parts from constructor or Date.UTC arguments: year, month, then date 1 and zero time.
Parts fromArgs(Vm& v, const std::vector<Value>& a) {
  Parts p{0, 0, 1, 0, 0, 0, 0, 0};
  double* slots[] = {&p.year, &p.month, &p.date, &p.hours, &p.minutes, &p.seconds, &p.ms};
  for (std::size_t i = 0; i < a.size() && i < 7; ++i) *slots[i] = v.toNumber(a[i]);
  if (std::isfinite(p.year) && p.year >= 0 && p.year <= 99) p.year = 1900 + std::trunc(p.year);
  return p;
}

double timeOf(const Value& self) {
  const Value* t = lib::field(self, "__time__");
  return t && t->isNumber() ? t->rawNumber() : kNaN;
}
void setTime(const Value& self, double t) {
  if (self.isObject()) self.object()->set("__time__", "__time__", Value(timeClip(t)));
}

using Field = double Parts::*;
constexpr Field kOrder[] = {&Parts::year,    &Parts::month,   &Parts::date, &Parts::hours,
                            &Parts::minutes, &Parts::seconds, &Parts::ms};

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

void installDateLib(Vm& vm) {
  ObjectPtr proto = lib::defineClass(vm, "Date", [](Vm& v, const Value& self, std::vector<Value>& a) {
    double t;
    if (a.empty()) {
      t = std::floor(
          std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
              .count());
    } else if (a.size() == 1) {
      t = v.toNumber(a[0]);
    } else {
      t = toUtc(join(fromArgs(v, a)));
    }
    setTime(self, t);
    return Value();
  });
  ObjectPtr date = lib::global(vm, "Date");
  define(vm, date, "UTC",
         [](Vm& v, const Value&, std::vector<Value>& a) { return Value(timeClip(join(fromArgs(v, a)))); });

  define(vm, proto, "getTime",
         [](Vm&, const Value& self, std::vector<Value>&) { return Value(timeOf(self)); });
  define(vm, proto, "valueOf",
         [](Vm&, const Value& self, std::vector<Value>&) { return Value(timeOf(self)); });
  define(vm, proto, "setTime", [](Vm& v, const Value& self, std::vector<Value>& a) {
    setTime(self, v.toNumber(arg(a, 0)));
    return Value(timeOf(self));
  });
  define(vm, proto, "getTimezoneOffset", [](Vm&, const Value& self, std::vector<Value>&) {
    const double t = timeOf(self);
    return Value(std::isnan(t) ? kNaN : -zoneOffset(t) / 60000);
  });

  // Getters and setters, local and UTC alike.
  struct Named {
    const char* get;
    const char* set;
    Field field;
    int setterParts;  // how many following parts the setter also takes
  };
  const Named fields[] = {
      {"FullYear", "FullYear", &Parts::year, 3},
      {"Month", "Month", &Parts::month, 2},
      {"Date", "Date", &Parts::date, 1},
      {"Hours", "Hours", &Parts::hours, 4},
      {"Minutes", "Minutes", &Parts::minutes, 3},
      {"Seconds", "Seconds", &Parts::seconds, 2},
      {"Milliseconds", "Milliseconds", &Parts::ms, 1},
      {"Day", nullptr, &Parts::day, 0},
  };
  for (bool utc : {false, true}) {
    for (const Named& f : fields) {
      const std::string getName = std::string(utc ? "getUTC" : "get") + f.get;
      const Field fld = f.field;
      define(vm, proto, getName.c_str(), [utc, fld](Vm&, const Value& self, std::vector<Value>&) {
        const double t = timeOf(self);
        if (std::isnan(t)) return Value(kNaN);
        return Value(split(utc ? t : toLocal(t)).*fld);
      });
      if (!f.set) continue;
      std::size_t start = 0;
      while (kOrder[start] != fld) ++start;
      const int count = f.setterParts;
      const std::string setName = std::string(utc ? "setUTC" : "set") + f.set;
      define(vm, proto, setName.c_str(),
             [utc, start, count](Vm& v, const Value& self, std::vector<Value>& a) {
               double t = timeOf(self);
               // Setting the year of an invalid date starts from 1970-01-01.
               if (std::isnan(t)) {
                 if (start != 0) return Value(kNaN);
                 t = 0;
               }
               Parts p = split(utc ? t : toLocal(t));
               for (int i = 0; i < count && static_cast<std::size_t>(i) < a.size(); ++i)
                 p.*kOrder[start + static_cast<std::size_t>(i)] = v.toNumber(a[static_cast<std::size_t>(i)]);
               if (a.empty()) p.*kOrder[start] = kNaN;
               const double local = join(p);
               setTime(self, utc ? local : toUtc(local));
               return Value(timeOf(self));
             });
    }
  }
  define(vm, proto, "getYear", [](Vm&, const Value& self, std::vector<Value>&) {
    const double t = timeOf(self);
    return Value(std::isnan(t) ? kNaN : split(toLocal(t)).year - 1900);
  });
  define(vm, proto, "setYear", [](Vm& v, const Value& self, std::vector<Value>& a) {
    double t = timeOf(self);
    if (std::isnan(t)) t = 0;
    Parts p = split(toLocal(t));
    p.year = v.toNumber(arg(a, 0));
    if (std::isfinite(p.year) && p.year >= 0 && p.year <= 99) p.year += 1900;
    setTime(self, toUtc(join(p)));
    return Value(timeOf(self));
  });
  // "Mon Jan 31 00:00:00 GMT+0100 2000"
  define(vm, proto, "toString", [](Vm&, const Value& self, std::vector<Value>&) {
    const double t = timeOf(self);
    if (std::isnan(t)) return Value("Invalid Date");
    const double offset = zoneOffset(t);
    const Parts p = split(t + offset);
    const int off = static_cast<int>(std::lround(offset / 60000));
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d GMT%c%02d%02d %.0f",
                  kDays[static_cast<int>(p.day)], kMonths[static_cast<int>(p.month)],
                  static_cast<int>(p.date), static_cast<int>(p.hours), static_cast<int>(p.minutes),
                  static_cast<int>(p.seconds), off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60,
                  p.year);
    return Value(std::string(buf));
  });
}

}  // namespace movie::avm1
