import { TABS, toTabId } from './tabs';
import type { TabId } from './tabs';

export function TabBar({ active, onChange }: { active: TabId; onChange: (tab: TabId) => void }) {
  return (
    <nav className="vyk-tabbar" aria-label="Primary navigation">
      {TABS.map((tab) => {
        const isActive = tab.id === active;
        return (
          <button
            key={tab.id}
            type="button"
            className={isActive ? 'vyk-tabbar__tab vyk-tabbar__tab--active' : 'vyk-tabbar__tab'}
            aria-current={isActive ? 'page' : undefined}
            onClick={() => onChange(toTabId(tab.id))}
          >
            <span className="vyk-tabbar__label">{tab.label}</span>
            <span className="vyk-tabbar__hint">{tab.hint}</span>
          </button>
        );
      })}
    </nav>
  );
}
