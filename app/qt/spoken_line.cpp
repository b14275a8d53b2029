#include "app/qt/spoken_line.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>

namespace vorlix {

namespace {

class SpokenLineAccessible : public QAccessibleWidget {
  public:
    explicit SpokenLineAccessible(SpokenLine* line) : QAccessibleWidget(line, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return static_cast<const SpokenLine*>(object())->Text();
        }
        return QAccessibleWidget::text(t);
    }
};

constexpr const char* kSpokenBy = "vorlix.spokenBy";

// A label whose changes a spoken line tells: its text as its name, and a relation to that line.
class SpokenLabelAccessible : public QAccessibleWidget {
  public:
    SpokenLabelAccessible(QLabel* label, SpokenLine* line)
        : QAccessibleWidget(label, QAccessible::StaticText), m_line(line) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return static_cast<const QLabel*>(object())->text();
        }
        return QAccessibleWidget::text(t);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto result = QAccessibleWidget::relations(match);
        if (m_line && (match & QAccessible::Controlled)) {
            if (QAccessibleInterface* line = QAccessible::queryAccessibleInterface(m_line.data())) {
                result.append({line, QAccessible::Controlled});
            }
        }
        return result;
    }

  private:
    QPointer<SpokenLine> m_line;
};

QAccessibleInterface* SpokenLineFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    if (className == QLatin1String("vorlix::SpokenLine")) {
        return new SpokenLineAccessible(static_cast<SpokenLine*>(object));
    }
    if (className == QLatin1String("QLabel")) {
        if (auto* line = qvariant_cast<SpokenLine*>(object->property(kSpokenBy))) {
            return new SpokenLabelAccessible(static_cast<QLabel*>(object), line);
        }
    }
    return nullptr;
}

}  // namespace

SpokenLine::SpokenLine(QWidget* parent) : QWidget(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(SpokenLineFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("spokenLine"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    hide();
}

void SpokenLine::Speaks(QLabel* label) {
    label->setProperty(kSpokenBy, QVariant::fromValue(this));
}

void SpokenLine::Say(const QString& text) {
    hide();
    m_text = text;
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    show();
}

}  // namespace vorlix
