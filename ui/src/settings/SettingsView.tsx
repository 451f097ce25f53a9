import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { getRigId, getUserSettings, setLaunchOnStartup, updateUserSettings } from '../lib/commands';
import { pageEnv, SITE_HOST } from '../lib/env';
import { errorText } from '../lib/errorText';
import { shortText } from '../lib/shortText';
import type { UserSettings } from '../lib/types';
import { usePolling } from '../lib/usePolling';

const DEMO_SETTINGS: UserSettings = { launchOnStartup: true, startMinimised: true };

function isSettings(value: unknown): value is UserSettings {
  const v = value as UserSettings | null;
  return (
    typeof v === 'object' && v !== null && typeof v.launchOnStartup === 'boolean' && typeof v.startMinimised === 'boolean'
  );
}

export function Toggle({ on, onChange }: { on: boolean; onChange: (next: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label="Toggle setting"
      className={on ? 'vyk-toggle vyk-toggle--on' : 'vyk-toggle'}
      onClick={() => onChange(!on)}
    >
      <span className="vyk-toggle__thumb" />
    </button>
  );
}

interface SectionProps {
  title: string;
  hint?: string;
  hintIsError?: boolean;
  children: ReactNode;
}

export function SettingsSection({ title, hint, hintIsError = false, children }: SectionProps) {
  return (
    <section className="vyk-settings__section">
      <header className="vyk-settings__section-header">
        <h2 className="vyk-eyebrow vyk-settings__section-title">{title}</h2>
        {hint ? (
          <span
            className={hintIsError ? 'vyk-settings__section-hint vyk-settings__section-hint--error' : 'vyk-settings__section-hint'}
            role={hintIsError ? 'alert' : undefined}
          >
            {hint}
          </span>
        ) : null}
      </header>
      <div className="vyk-settings__rows">{children}</div>
    </section>
  );
}

export function SettingsRow({ label, help, children }: { label: string; help: string; children: ReactNode }) {
  return (
    <div className="vyk-settings__row">
      <div className="vyk-settings__row-info">
        <div className="vyk-settings__row-label">{label}</div>
        <div className="vyk-settings__row-help">{help}</div>
      </div>
      <div className="vyk-settings__row-control">{children}</div>
    </div>
  );
}

export function SettingsView({ demo = pageEnv.demo }: { demo?: boolean }) {
  const [settings, setSettings] = useState<UserSettings | null>(demo ? DEMO_SETTINGS : null);
  const [saving, setSaving] = useState(false);
  const [lastSaved, setLastSaved] = useState(0);
  const [launchError, setLaunchError] = useState<string | null>(null);
  const rigId = usePolling(getRigId, 600000);
  const mounted = useRef(true);
  // The record as last shown, for changes made before a re-render.
  const shown = useRef(settings);
  shown.current = settings;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (demo) return;
    getUserSettings().then(
      (answer) => {
        if (mounted.current && isSettings(answer)) setSettings(answer);
      },
      (err: unknown) => console.error('failed to load settings:', err),
    );
  }, [demo]);

  const save = (field: keyof UserSettings, value: boolean) => {
    const current = shown.current;
    if (current === null) return;
    const next = { ...current, [field]: value };
    shown.current = next;
    setSettings(next);
    if (demo) return;
    setSaving(true);
    updateUserSettings(next)
      .then(
        (answer) => {
          if (!mounted.current) return;
          const stored = isSettings(answer) ? answer : next;
          shown.current = stored;
          setSettings(stored);
          setLastSaved(Date.now());
        },
        (err: unknown) => console.error('save failed:', err),
      )
      .finally(() => {
        if (mounted.current) setSaving(false);
      });
  };

  // Launch at login changes the autostart entry first; the switch moves only
  // once that worked. A failure leaves everything as it was and says so.
  const switchLaunch = (wanted: boolean) => {
    if (shown.current === null) return;
    setLaunchError(null);
    setLaunchOnStartup(wanted).then(
      () => {
        if (mounted.current) save('launchOnStartup', wanted);
      },
      (err: unknown) => {
        if (mounted.current) setLaunchError(`Couldn't change launch at login — ${shortText(errorText(err), 120)}`);
      },
    );
  };

  const switchBackground = (wanted: boolean) => {
    setLaunchError(null);
    save('startMinimised', wanted);
  };

  if (settings === null) {
    return (
      <div className="vyk-settings">
        <div className="vyk-eyebrow">Loading settings…</div>
      </div>
    );
  }

  let hint: string | undefined;
  let hintIsError = false;
  if (saving) hint = 'Saving…';
  else if (launchError !== null) {
    hint = launchError;
    hintIsError = true;
  } else if (lastSaved > 0) hint = `Saved · ${new Date(lastSaved).toLocaleTimeString()}`;

  return (
    <div className="vyk-settings">
      <SettingsSection title="STARTUP" hint={hint} hintIsError={hintIsError}>
        <SettingsRow
          label="Start VYK ZELT when I sign in"
          help="The service counter and your live vitals only run while VYK ZELT is open. Leaving this on means a restart never leaves the app behind."
        >
          <Toggle on={settings.launchOnStartup} onChange={switchLaunch} />
        </SettingsRow>
        <SettingsRow
          label="Start in the background"
          help="Opens straight to the system tray at sign-in instead of putting a window in front of you. Open it any time from the tray icon."
        >
          <Toggle on={settings.startMinimised} onChange={switchBackground} />
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="RIG IDENTITY">
        <SettingsRow
          label="Rig ID"
          help={`Persistent identifier assigned on first run. Used by ${SITE_HOST} to track this rig.`}
        >
          <span className="vyk-settings__value vyk-mono">{rigId.data ?? '—'}</span>
        </SettingsRow>
      </SettingsSection>
    </div>
  );
}
