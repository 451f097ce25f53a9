import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ReferralsView } from '../referrals/ReferralsView';
import { SettingsView } from '../settings/SettingsView';
import { SignInScreen, canSubmit } from '../signin/SignInScreen';
import { installFakeBridge } from './fakeBridge';

let bridge: ReturnType<typeof installFakeBridge>;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => {
  cleanup();
  bridge.remove();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const settle = async () => {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
};

const answer = async (cmd: string, value: unknown, index = 0) => {
  await act(async () => bridge.of(cmd)[index].resolve(value));
};
const fail = async (cmd: string, error: unknown, index = 0) => {
  await act(async () => bridge.of(cmd)[index].reject(error));
};

describe('sign-in screen', () => {
  it.each([
    ['', '', false, false],
    ['a', '', false, false],
    ['', 'p', false, false],
    ['a@b.c', 'p', false, true],
    ['a@b.c', '   ', false, true],
    ['a@b.c', 'p', true, false],
  ])('submit enabled for (%j, %j, submitting %s): %s', (email, password, submitting, enabled) => {
    expect(canSubmit(email, password, submitting)).toBe(enabled);
  });

  const fill = (email: string, password: string) => {
    fireEvent.change(screen.getByLabelText('EMAIL'), { target: { value: email } });
    fireEvent.change(screen.getByLabelText('PASSWORD'), { target: { value: password } });
  };

  it('a refused sign-in shows the error as given, cut when long, and leaves the form usable', async () => {
    const onSignedIn = vi.fn();
    render(<SignInScreen onSignedIn={onSignedIn} />);
    expect(document.activeElement?.id).toBe('email');
    fill('ada@example.com', ' pw ');
    fireEvent.submit(screen.getByRole('button', { name: 'SIGN IN' }).closest('form')!);
    expect(screen.getByRole('button', { name: 'SIGNING IN…' })).toBeTruthy();
    expect((screen.getByLabelText('EMAIL') as HTMLInputElement).disabled).toBe(true);
    expect(bridge.of('login')[0].args).toEqual({ email: 'ada@example.com', password: ' pw ' });
    await fail('login', 'authentication failed: bad credentials');
    expect(screen.getByRole('alert').textContent).toBe('authentication failed: bad credentials');
    expect((screen.getByLabelText('PASSWORD') as HTMLInputElement).value).toBe(' pw ');
    expect((screen.getByLabelText('EMAIL') as HTMLInputElement).disabled).toBe(false);
    expect(onSignedIn).not.toHaveBeenCalled();

    fireEvent.submit(screen.getByRole('button', { name: 'SIGN IN' }).closest('form')!);
    expect(screen.queryByRole('alert')).toBeNull(); // cleared by the next submit
    await fail('login', new Error(`API error: 502 — <html>${'x'.repeat(2000)}</html>`), 1);
    const shown = screen.getByRole('alert').textContent!;
    expect(shown.length).toBe(300);
    expect(shown.startsWith('API error: 502 — <html>')).toBe(true);
    expect(shown.endsWith('…')).toBe(true);
  });

  it('a successful sign-in hands the status on and stays busy', async () => {
    const onSignedIn = vi.fn();
    render(<SignInScreen onSignedIn={onSignedIn} />);
    fill('a@b.c', 'p');
    fireEvent.submit(screen.getByRole('button', { name: 'SIGN IN' }).closest('form')!);
    const status = { isLoggedIn: true, user: { id: 'u' }, sessionExpiresAt: null };
    await answer('login', status);
    expect(onSignedIn).toHaveBeenCalledWith(status);
    expect(screen.getByRole('button', { name: 'SIGNING IN…' })).toBeTruthy();
  });

  it('password reset: an empty e-mail asks for one; any other text sends and shows the note whatever the answer', async () => {
    render(<SignInScreen onSignedIn={() => {}} />);
    fireEvent.click(screen.getByText('Forgot password?'));
    expect(screen.getByRole('alert').textContent).toBe('Enter your email address first, then tap Forgot password.');
    expect(bridge.of('request_password_reset')).toHaveLength(0);

    fill('not-an-email', '');
    fireEvent.click(screen.getByText('Forgot password?'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('Sending…')).toBeTruthy();
    expect(bridge.of('request_password_reset')[0].args).toEqual({ email: 'not-an-email' });
    await fail('request_password_reset', 'HTTP error: down');
    expect(screen.getByText(/a reset link is on its way/)).toBeTruthy();
    expect(screen.getByText('Forgot password?')).toBeTruthy();

    // The note stays under a later sign-in error.
    fill('not-an-email', 'p');
    fireEvent.submit(screen.getByRole('button', { name: 'SIGN IN' }).closest('form')!);
    await fail('login', 'authentication failed: nope');
    expect(screen.getByRole('alert')).toBeTruthy();
    expect(screen.getByText(/a reset link is on its way/)).toBeTruthy();
  });

  it('footer shows the version once it arrives; the screen offers no way back', async () => {
    render(<SignInScreen onSignedIn={() => {}} />);
    expect(screen.getByText(/^v— · powered by /)).toBeTruthy();
    await answer('get_version', '0.10.1');
    expect(screen.getByText(/^v0\.10\.1 · powered by /)).toBeTruthy();
    expect(screen.queryByText(/Back without signing in/)).toBeNull();
    expect(screen.queryByRole('button', { name: /back/i })).toBeNull();
  });
});

describe('settings view', () => {
  const switches = () => screen.getAllByRole('switch');
  const hint = () => document.querySelector('.vyk-settings__section-hint')?.textContent ?? null;

  async function loaded(settings = { launchOnStartup: true, startMinimised: true }) {
    render(<SettingsView demo={false} />);
    expect(screen.getByText('Loading settings…')).toBeTruthy();
    await answer('get_user_settings', settings);
    return switches();
  }

  it('background switch: moves at once, saves the whole record, shows Saving… then Saved · time', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 1, 12, 0, 5));
    const [, background] = await loaded();
    expect(hint()).toBeNull();
    fireEvent.click(background);
    expect(background.getAttribute('aria-checked')).toBe('false');
    expect(hint()).toBe('Saving…');
    expect(bridge.of('update_user_settings')[0].args).toEqual({
      settings: { launchOnStartup: true, startMinimised: false },
    });
    await answer('update_user_settings', { launchOnStartup: true, startMinimised: false });
    expect(hint()).toBe(`Saved · ${new Date(2026, 11, 1, 12, 0, 5).toLocaleTimeString()}`);
  });

  it('a failed save keeps the new position and logs it', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const [, background] = await loaded();
    fireEvent.click(background);
    await fail('update_user_settings', 'write tmp: disk full');
    expect(background.getAttribute('aria-checked')).toBe('false');
    expect(hint()).toBeNull();
    expect(log).toHaveBeenCalledWith('save failed:', 'write tmp: disk full');
  });

  it('launch switch: moves only after the autostart change worked, then saves', async () => {
    const [launch] = await loaded({ launchOnStartup: false, startMinimised: true });
    fireEvent.click(launch);
    expect(bridge.of('set_launch_on_startup')[0].args).toEqual({ enabled: true });
    expect(launch.getAttribute('aria-checked')).toBe('false');
    expect(bridge.of('update_user_settings')).toHaveLength(0);
    await answer('set_launch_on_startup', null);
    expect(launch.getAttribute('aria-checked')).toBe('true');
    expect(bridge.of('update_user_settings')[0].args).toEqual({
      settings: { launchOnStartup: true, startMinimised: true },
    });
  });

  it('a failed launch change leaves the switch, saves nothing and shows the error instead of Saved', async () => {
    const [launch] = await loaded();
    fireEvent.click(launch);
    await fail('set_launch_on_startup', 'autostart: permission denied');
    expect(launch.getAttribute('aria-checked')).toBe('true');
    expect(bridge.of('update_user_settings')).toHaveLength(0);
    expect(screen.getByRole('alert').textContent).toBe(
      "Couldn't change launch at login — autostart: permission denied",
    );
  });

  it('a failed load stays on Loading settings… and switches do nothing; the rig id shows when it arrives', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<SettingsView demo={false} />);
    await fail('get_user_settings', 'boom');
    expect(screen.getByText('Loading settings…')).toBeTruthy();
    expect(log).toHaveBeenCalledWith('failed to load settings:', 'boom');
    cleanup();
    render(<SettingsView demo={false} />);
    await answer('get_user_settings', { launchOnStartup: true, startMinimised: false }, 1);
    expect(screen.getByText('—')).toBeTruthy();
    await answer('get_rig_id', 'rig-00ff', 1);
    expect(screen.getByText('rig-00ff')).toBeTruthy();
  });

  it('demo mode starts with both on and changes only its own display', async () => {
    render(<SettingsView demo />);
    const [, background] = switches();
    expect(switches().map((s) => s.getAttribute('aria-checked'))).toEqual(['true', 'true']);
    fireEvent.click(background);
    expect(background.getAttribute('aria-checked')).toBe('false');
    expect(bridge.of('get_user_settings')).toHaveLength(0);
    expect(bridge.of('update_user_settings')).toHaveLength(0);
    expect(hint()).toBeNull();
  });
});

describe('referrals view', () => {
  const summary = (n: number) => ({
    code: 'ADA',
    link: 'https://site.example/r/ADA',
    availableEur: 12.5,
    pendingEur: 0,
    paidEur: 10,
    payoutReady: false,
    minimumPayoutEur: 20,
    referred: Array.from({ length: n }, (_, i) => ({
      referralId: `r${i}`, status: 'pending', label: `rig ${i}`, joinedAt: '', earnedHours: 12.25,
      thresholdHours: 100, progress: 0.456, rewardEur: 10, qualifiedAt: null, paidAt: null,
    })),
  });

  it('before any answer: dashes, UNRANKED, Loading…; a signed-out overview reads 0, €0, €0 and —', async () => {
    render(<ReferralsView demo={false} />);
    const stats = () => [...document.querySelectorAll('.vyk-ref-stat__value')].map((e) => e.textContent);
    expect(stats()).toEqual(['—', '—', '—', '—']);
    expect(screen.getByText('AFFILIATE ACTIVE · —')).toBeTruthy();
    expect(screen.getByText('UNRANKED')).toBeTruthy();
    expect(screen.getByText('———')).toBeTruthy();
    expect(screen.getByText('Loading…')).toBeTruthy();
    expect(document.querySelector('.vyk-vykzelt-ref')).toBeNull();
    await answer('get_referral_summary', {
      myCode: '———', myTier: '—', totalReferrals: 0, totalEarningsEur: 0, pendingPayoutEur: 0, rank: null,
    });
    await answer('get_vyk_zelt_referrals', null);
    await fail('get_referral_leaderboard', 'HTTP error: down');
    expect(stats()).toEqual(['0', '€0', '€0', '—']);
    expect(screen.getByText('No referrals yet — be the first.')).toBeTruthy();
    expect(document.querySelector('.vyk-vykzelt-ref')).toBeNull();
  });

  it('the drawer follows its rule across refreshes and keeps the user choice', async () => {
    vi.useFakeTimers();
    render(<ReferralsView demo={false} />);
    const drawer = () => document.querySelector('details') as HTMLDetailsElement | null;
    await answer('get_vyk_zelt_referrals', summary(0));
    expect(screen.getByText('Nobody has signed up through your link yet.')).toBeTruthy();
    expect(drawer()).toBeNull();
    expect(screen.getByText('add payout details in Settings')).toBeTruthy();
    expect(screen.getByText('€12.50')).toBeTruthy();

    const refresh = async (n: number, index: number) => {
      await act(async () => {
        vi.advanceTimersByTime(60000);
      });
      await answer('get_vyk_zelt_referrals', summary(n), index);
    };
    await refresh(3, 1);
    expect(drawer()!.open).toBe(true);
    expect(screen.getByText('3 · 3 clocking up hours')).toBeTruthy();
    expect(screen.getAllByText('46%')).toHaveLength(3);
    expect(screen.getAllByText('12.3 / 100 h')).toHaveLength(3);
    // The user closes it; a refresh on the same side keeps it closed.
    await act(async () => {
      drawer()!.open = false;
      drawer()!.dispatchEvent(new Event('toggle'));
    });
    await refresh(2, 2);
    expect(drawer()!.open).toBe(false);
    await refresh(4, 3);
    expect(drawer()!.open).toBe(false);
    await act(async () => {
      drawer()!.open = true;
      drawer()!.dispatchEvent(new Event('toggle'));
    });
    await refresh(3, 4);
    expect(drawer()!.open).toBe(true); // crossed back: the rule opens it
    await refresh(5, 5);
    expect(drawer()!.open).toBe(false);
    // null hides the section.
    await refresh(0, 6);
    await act(async () => {
      vi.advanceTimersByTime(60000);
    });
    await answer('get_vyk_zelt_referrals', null, 7);
    expect(document.querySelector('.vyk-vykzelt-ref')).toBeNull();
  });

  it('COPY LINK starts the clipboard write inside the press and shows COPIED ✓ for 2 s', async () => {
    vi.useFakeTimers();
    const written: unknown[] = [];
    class FakeItem {
      constructor(public data: Record<string, Promise<Blob>>) {}
    }
    vi.stubGlobal('ClipboardItem', FakeItem);
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { write: vi.fn(async (items: FakeItem[]) => written.push(await items[0].data['text/plain'])), writeText: vi.fn() },
    });
    render(<ReferralsView demo={false} />);
    const button = screen.getByText('COPY LINK');
    fireEvent.click(button);
    // The write began before the link arrived.
    expect(navigator.clipboard.write).toHaveBeenCalledTimes(1);
    await answer('copy_referral_link', 'https://site.example/r/ADA');
    await settle();
    expect(screen.getByText('COPIED ✓')).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(1999);
    });
    expect(screen.getByText('COPIED ✓')).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.getByText('COPY LINK')).toBeTruthy();

    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fireEvent.click(screen.getByText('COPY LINK'));
    await fail('copy_referral_link', 'boom', 1);
    await settle();
    expect(log).toHaveBeenCalledWith('copy failed:', 'boom');
    expect(screen.getByText('COPY LINK')).toBeTruthy();
    vi.useRealTimers();
    const text = await new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsText(written[0] as Blob);
    });
    expect(text).toBe('https://site.example/r/ADA');
    vi.unstubAllGlobals();
    delete (navigator as { clipboard?: unknown }).clipboard;
  });
});
