// Date, in local time and UTC, over Qt's calendar and time-zone rules.
#include <QDateTime>
#include <QTimeZone>
#include <cmath>

#include "library.h"

namespace movie::avm2 {
using namespace lib;

namespace {

constexpr double kMaxTime = 8.64e15;

double& timeOf(Vm& vm, const Value& self) {
  if (!self.isObject() || self.o->kind != Kind::Date)
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("A Date method was called on something else."),
                  1034);
  return self.o->number;
}

QDateTime dt(double t, bool utc) {
  const QDateTime d = QDateTime::fromMSecsSinceEpoch(qint64(t), Qt::UTC);
  return utc ? d : d.toLocalTime();
}

struct Fields {
  double year, month, date, hours, minutes, seconds, ms;
};

Fields fieldsOf(double t, bool utc) {
  const QDateTime d = dt(t, utc);
  return {double(d.date().year()), double(d.date().month() - 1), double(d.date().day()),
          double(d.time().hour()), double(d.time().minute()),    double(d.time().second()),
          double(d.time().msec())};
}

double makeTime(const Fields& f, bool utc) {
  for (double v : {f.year, f.month, f.date, f.hours, f.minutes, f.seconds, f.ms})
    if (!std::isfinite(v)) return std::nan("");
  if (std::fabs(f.year) > 300000) return std::nan("");
  const double months = std::floor(f.month);
  const int y = int(f.year + std::floor(months / 12));
  const int m = int(months - 12 * std::floor(months / 12));
  QDateTime d(QDate(y, m + 1, 1), QTime(0, 0), utc ? Qt::UTC : Qt::LocalTime);
  double t = double(d.toMSecsSinceEpoch());
  t += (std::trunc(f.date) - 1) * 86400000.0 + std::trunc(f.hours) * 3600000.0 +
       std::trunc(f.minutes) * 60000.0 + std::trunc(f.seconds) * 1000.0 + std::trunc(f.ms);
  return std::fabs(t) > kMaxTime ? std::nan("") : t;
}

Value dateConstruct(Vm& vm, const Value&, Args a) {
  auto o = vm.newObject(vm.cDate);
  o->kind = Kind::Date;
  if (a.empty()) {
    o->number = double(QDateTime::currentMSecsSinceEpoch());
  } else if (a.size() == 1) {
    const Value v = a[0];
    if (v.isString()) {
      QDateTime d = QDateTime::fromString(v.s, Qt::RFC2822Date);
      if (!d.isValid()) d = QDateTime::fromString(v.s, Qt::ISODate);
      if (!d.isValid()) d = QDateTime::fromString(v.s, QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
      o->number = d.isValid() ? double(d.toMSecsSinceEpoch()) : std::nan("");
    } else if (v.isObject() && v.o->kind == Kind::Date) {
      o->number = v.o->number;
    } else {
      const double t = std::trunc(vm.toNumber(v));
      o->number = std::fabs(t) > kMaxTime ? std::nan("") : t;
    }
  } else {
    Fields f{vm.toNumber(a[0]),
             vm.toNumber(a[1]),
             a.size() > 2 ? vm.toNumber(a[2]) : 1,
             a.size() > 3 ? vm.toNumber(a[3]) : 0,
             a.size() > 4 ? vm.toNumber(a[4]) : 0,
             a.size() > 5 ? vm.toNumber(a[5]) : 0,
             a.size() > 6 ? vm.toNumber(a[6]) : 0};
    o->number = makeTime(f, false);
  }
  return Value::object(o);
}

Value dateCall(Vm& vm, const Value& cls, Args) {
  const Value d = dateConstruct(vm, cls, {});
  return Value::string(vm.toString(d));
}

// Getters and setters by field; the method's data picks the field and the time base.
enum Field { Year, Month, Date, Day, Hours, Minutes, Seconds, Ms };

double get(double t, int field, bool utc) {
  if (std::isnan(t)) return t;
  const Fields f = fieldsOf(t, utc);
  switch (field) {
    case Year:
      return f.year;
    case Month:
      return f.month;
    case Date:
      return f.date;
    case Day:
      return double(dt(t, utc).date().dayOfWeek() % 7);
    case Hours:
      return f.hours;
    case Minutes:
      return f.minutes;
    case Seconds:
      return f.seconds;
    default:
      return f.ms;
  }
}

template <int F, bool Utc>
Value getter(Vm& vm, const Value& self, Args) {
  return Value::number(get(timeOf(vm, self), F, Utc));
}

template <int F, bool Utc>
Value setter(Vm& vm, const Value& self, Args a) {
  double& t = timeOf(vm, self);
  Fields f = fieldsOf(std::isnan(t) ? 0 : t, Utc);
  double* order[] = {&f.year, &f.month, &f.date, nullptr, &f.hours, &f.minutes, &f.seconds, &f.ms};
  // setHours(h, m, s, ms) and the like take the smaller fields after the first.
  int field = F;
  for (std::size_t i = 0; i < a.size() && field <= Ms; ++i, ++field) {
    if (field == Day) ++field;
    if (field > Ms) break;
    if (field == Year && F != Year) break;
    *order[field] = vm.toNumber(a[i]);
    if (field == Date && F == Date) break;
  }
  t = makeTime(f, Utc);
  return Value::number(t);
}

Value getTime(Vm& vm, const Value& self, Args) { return Value::number(timeOf(vm, self)); }
Value setTime(Vm& vm, const Value& self, Args a) {
  double t = std::trunc(vm.toNumber(arg(a, 0)));
  if (std::fabs(t) > kMaxTime) t = std::nan("");
  timeOf(vm, self) = t;
  return Value::number(t);
}
Value timezoneOffset(Vm& vm, const Value& self, Args) {
  const double t = timeOf(vm, self);
  if (std::isnan(t)) return Value::real(t);
  return Value::number(-dt(t, false).offsetFromUtc() / 60.0);
}

QString format(double t, bool utc, int part) {
  if (std::isnan(t)) return QStringLiteral("Invalid Date");
  const QDateTime d = dt(t, utc);
  const QLocale c = QLocale::c();
  const int off = d.offsetFromUtc() / 60;
  const QString zone = QStringLiteral("GMT%1%2%3")
                           .arg(off < 0 ? u'-' : u'+')
                           .arg(std::abs(off) / 60, 2, 10, QChar(u'0'))
                           .arg(std::abs(off) % 60, 2, 10, QChar(u'0'));
  const QString date = c.toString(d, QStringLiteral("ddd MMM d"));
  const QString time = c.toString(d, QStringLiteral("HH:mm:ss"));
  const QString year = QString::number(d.date().year());
  if (utc) return date + u' ' + time + QStringLiteral(" ") + year + QStringLiteral(" UTC");
  switch (part) {
    case 1:
      return date + u' ' + year;
    case 2:
      return time + u' ' + zone;
    default:
      return date + u' ' + time + u' ' + zone + u' ' + year;
  }
}

Value toStringD(Vm& vm, const Value& self, Args) { return Value::string(format(timeOf(vm, self), false, 0)); }
Value toDateString(Vm& vm, const Value& self, Args) {
  return Value::string(format(timeOf(vm, self), false, 1));
}
Value toTimeString(Vm& vm, const Value& self, Args) {
  return Value::string(format(timeOf(vm, self), false, 2));
}
Value toUTCString(Vm& vm, const Value& self, Args) {
  return Value::string(format(timeOf(vm, self), true, 0));
}

Value dateUTC(Vm& vm, const Value&, Args a) {
  Fields f{vm.toNumber(arg(a, 0)),
           vm.toNumber(arg(a, 1)),
           a.size() > 2 ? vm.toNumber(a[2]) : 1,
           a.size() > 3 ? vm.toNumber(a[3]) : 0,
           a.size() > 4 ? vm.toNumber(a[4]) : 0,
           a.size() > 5 ? vm.toNumber(a[5]) : 0,
           a.size() > 6 ? vm.toNumber(a[6]) : 0};
  return Value::number(makeTime(f, true));
}

Value dateParse(Vm& vm, const Value& cls, Args a) {
  Value s = Value::string(vm.toString(arg(a, 0)));
  return Value::number(dateConstruct(vm, cls, std::span(&s, 1)).o->number);
}

}  // namespace

void installDate(Vm& vm) {
  Class* c = vm.defineClass(QString(), QStringLiteral("Date"), vm.cObject, Kind::Date, false);
  vm.cDate = c;
  c->construct = dateConstruct;
  c->call = dateCall;
  vm.defineMethod(c, QStringLiteral("getTime"), getTime);
  vm.defineMethod(c, QStringLiteral("valueOf"), getTime);
  vm.defineMethod(c, QStringLiteral("setTime"), setTime);
  vm.defineMethod(c, QStringLiteral("getTimezoneOffset"), timezoneOffset);
  vm.defineMethod(c, QStringLiteral("toString"), toStringD);
  vm.defineMethod(c, QStringLiteral("toLocaleString"), toStringD);
  vm.defineMethod(c, QStringLiteral("toDateString"), toDateString);
  vm.defineMethod(c, QStringLiteral("toTimeString"), toTimeString);
  vm.defineMethod(c, QStringLiteral("toUTCString"), toUTCString);
  vm.defineMethod(c, QStringLiteral("UTC"), dateUTC, true);
  vm.defineMethod(c, QStringLiteral("parse"), dateParse, true);
  struct {
    const char* name;
    NativeFn get, getUtc, set, setUtc;
  } fields[] = {
      {"FullYear", getter<Year, false>, getter<Year, true>, setter<Year, false>, setter<Year, true>},
      {"Month", getter<Month, false>, getter<Month, true>, setter<Month, false>, setter<Month, true>},
      {"Date", getter<Date, false>, getter<Date, true>, setter<Date, false>, setter<Date, true>},
      {"Day", getter<Day, false>, getter<Day, true>, nullptr, nullptr},
      {"Hours", getter<Hours, false>, getter<Hours, true>, setter<Hours, false>, setter<Hours, true>},
      {"Minutes", getter<Minutes, false>, getter<Minutes, true>, setter<Minutes, false>,
       setter<Minutes, true>},
      {"Seconds", getter<Seconds, false>, getter<Seconds, true>, setter<Seconds, false>,
       setter<Seconds, true>},
      {"Milliseconds", getter<Ms, false>, getter<Ms, true>, setter<Ms, false>, setter<Ms, true>},
  };
  for (auto& f : fields) {
    const QString n = str(f.name);
    vm.defineMethod(c, QStringLiteral("get") + n, f.get);
    vm.defineMethod(c, QStringLiteral("getUTC") + n, f.getUtc);
    if (f.set) {
      vm.defineMethod(c, QStringLiteral("set") + n, f.set);
      vm.defineMethod(c, QStringLiteral("setUTC") + n, f.setUtc);
    }
    QString prop = n;
    prop[0] = prop[0].toLower();
    if (n == u"FullYear") prop = QStringLiteral("fullYear");
    vm.defineAccessor(c, prop, f.get, f.set);
    vm.defineAccessor(c, prop + QStringLiteral("UTC"), f.getUtc, f.setUtc);
  }
  vm.defineAccessor(c, QStringLiteral("time"), getTime, setTime);
  vm.defineAccessor(c, QStringLiteral("timezoneOffset"), timezoneOffset, nullptr);
}

}  // namespace movie::avm2
