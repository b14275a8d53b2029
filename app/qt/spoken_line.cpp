/*
 * Gives four kinds of widget their own accessible objects through a factory that is installed
 * once: the dialog box as a dialog, the spoken line as a notification named by its stored text,
 * progress bars whose reported value may be held apart from the drawn one, and labels tagged with
 * a spoken line as static text related to it. The state for each widget travels in two dynamic
 * properties, which Speaks and Hold set and the factory and the bar's interface read. Say, Hold
 * and Renew then send accessibility events so that a screen reader reads the new state.
 */
#include "app/qt/spoken_line.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

namespace vorlix {

namespace {

class SpokenLineAccessible : public QAccessibleWidget {
  public:
    explicit SpokenLineAccessible(SpokenLine* line) : QAccessibleWidget(line, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            // The name is the text stored by Say, since the line draws nothing a reader could take
            // it from.
            return static_cast<const SpokenLine*>(object())->Text();
        }
        return QAccessibleWidget::text(t);
    }
};

// Holds the SpokenLine pointer that Speaks sets on a label.
constexpr const char* kSpokenBy = "vorlix.spokenBy";
// Holds an int set by Hold, or an invalid QVariant once the hold is released.
constexpr const char* kHeld = "vorlix.heldValue";

// A progress bar whose value, as the accessibility tree has it, may be held apart from the one drawn.
class HeldBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit HeldBarAccessible(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    // Returning this for ValueInterface is what lets the tree reach currentValue and the limits
    // below.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            // For example, a hold of 100 on a bar drawn at 0 gives "100%".
            return QString::number(Value()) + QLatin1Char('%');
        }
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return Value(); }
    void setCurrentValue(const QVariant&) override {}  // read only
    QVariant maximumValue() const override { return Bar()->maximum(); }
    QVariant minimumValue() const override { return Bar()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

  private:
    const QProgressBar* Bar() const { return static_cast<const QProgressBar*>(object()); }
    int Value() const {
        const QVariant held = Bar()->property(kHeld);
        // An unset or cleared property is invalid, so the drawn value is used: held 100 and drawn
        // 0 reads 100, while no hold and drawn 40 reads 40.
        return held.isValid() ? held.toInt() : Bar()->value();
    }
};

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
        // The QPointer becomes null if the line is destroyed, which drops the relation; the
        // relation is added only when Controlled is asked for.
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

// Returning nullptr lets Qt build its default interface; this covers non-widgets, other classes
// and any QLabel that Speaks has not tagged.
QAccessibleInterface* SpokenLineFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    if (className == QLatin1String("vorlix::DialogBox")) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
    }
    if (className == QLatin1String("vorlix::SpokenLine")) {
        return new SpokenLineAccessible(static_cast<SpokenLine*>(object));
    }
    if (className == QLatin1String("QProgressBar")) {
        return new HeldBarAccessible(static_cast<QProgressBar*>(object));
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
    // The static initialiser runs once, on the first SpokenLine made, so the factory is installed
    // a single time however many lines exist.
    static const bool installed = [] {
        QAccessible::installFactory(SpokenLineFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("spokenLine"));
    // The line takes no mouse or focus and stays a hidden 1 × 1 widget; only Say shows it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    hide();
}

void SpokenLine::Speaks(QLabel* label) {
    // The factory reads this only when the label's accessible interface is made, so it has to be
    // set before the tree first asks for the label.
    label->setProperty(kSpokenBy, QVariant::fromValue(this));
}

void SpokenLine::Hold(QProgressBar* bar, std::optional<int> held) {
    // An empty hold stores an invalid QVariant, which Value reads as "use the drawn value".
    bar->setProperty(kHeld, held ? QVariant(*held) : QVariant());
    QAccessibleValueChangeEvent changed(bar, held ? *held : bar->value());
    QAccessible::updateAccessibility(&changed);
}

void SpokenLine::Renew(QWidget* widget) {
    // Without an assistive technology listening there is nothing that remembers the old object.
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessibleInterface* old = QAccessible::queryAccessibleInterface(widget);
    if (old == nullptr) {
        return;
    }
    QAccessibleEvent gone(widget, QAccessible::ObjectDestroyed);
    QAccessible::updateAccessibility(&gone);
    // Deleting the cached interface by its id makes the next query go through the factory again,
    // which yields a new object.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    QAccessibleEvent made(widget, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&made);
    // The showing was told of the old object.
    if (widget->isVisible()) {
        QAccessibleEvent shown(widget, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
}

void SpokenLine::Say(const QString& text) {
    hide();
    m_text = text;
    // The name changes while the line is hidden, so the show that follows carries the new text.
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    show();
}

}  // namespace vorlix
