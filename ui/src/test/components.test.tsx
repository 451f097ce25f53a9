import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Header } from '../header/Header';
import { NewsDialog, badgeModifier } from '../header/NewsDialog';
import { statusLine } from '../header/statusLine';
import { HistoryChart } from '../charts/PerformanceCard';
import { demoPerformanceHistory } from '../charts/geometry';
import { CareCounterCard } from '../dashboard/CareCounterCard';
import { HistoryFigure } from '../dashboard/LiveVitals';
import { particle } from '../dashboard/Stage';
import { ErrorBoundary } from '../frame/ErrorBoundary';
import type { CareServiceState } from '../lib/types';
import { installFakeBridge } from './fakeBridge';

let bridge: ReturnType<typeof installFakeBridge>;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => {
  cleanup();
  bridge.remove();
  vi.useRealTimers();
});

const settle = async () => {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
};

describe('header status line', () => {
  it.each([
    [{ available: true, hottestC: 82.6, throttleC: 83, throttling: false }, 'WATCHING', 'GPU 83°C', 'live'],
    [{ available: true, hottestC: null, throttleC: 83, throttling: true }, 'RUNNING HOT', 'GPU throttling', 'paused'],
    [{ available: true, hottestC: 91.5, throttleC: 83, throttling: true }, 'RUNNING HOT', 'GPU 92°C', 'paused'],
    [{ available: false, hottestC: null, throttleC: 83, throttling: false }, 'WATCHING', 'live vitals', 'live'],
    [null, 'WATCHING', 'live vitals', 'live'],
  ])('%j', (thermal, label, sub, modifier) => {
    expect(statusLine(thermal)).toMatchObject({ label, sub, modifier });
  });
});

describe('header account menu', () => {
  const user = {
    id: 'u',
    email: '',
    displayName: 'Ada',
    affiliateTier: 'gold',
    referralCode: '',
    totalReferrals: 0,
    totalAffiliateEarningsEur: 0,
  };

  it('shows the tier in capitals and signs out even when logout fails', async () => {
    const onSignOut = vi.fn();
    render(<Header user={user} onSignOut={onSignOut} />);
    fireEvent.click(screen.getByRole('button', { name: /ADA/ }));
    expect(screen.getByText('GOLD')).toBeTruthy();
    expect(screen.getByText('SIGNED IN AS')).toBeTruthy();
    fireEvent.click(screen.getByText('SIGN OUT'));
    expect(onSignOut).not.toHaveBeenCalled();
    await act(async () => bridge.of('logout')[0].reject('HTTP error: unreachable'));
    expect(onSignOut).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('a user without a tier gets no tier line; preview sign-out never calls logout', () => {
    const onSignOut = vi.fn();
    render(<Header user={{ ...user, affiliateTier: null }} onSignOut={onSignOut} preview />);
    fireEvent.click(screen.getByRole('button', { name: /ADA/ }));
    expect(screen.queryByText('AFFILIATE TIER')).toBeNull();
    fireEvent.click(screen.getByText('SIGN OUT'));
    expect(bridge.of('logout')).toHaveLength(0);
    expect(onSignOut).toHaveBeenCalledTimes(1);
  });
});

describe('news dialog', () => {
  const item = (id: string, over = {}) => ({
    id, title: `T ${id}`, body: 'b', source: 'patch', sourceLabel: 'Patch', sourceIcon: '', externalUrl: null,
    version: null, publishedAt: new Date().toISOString(), ...over,
  });

  function Harness({ open }: { open: boolean }) {
    return <NewsDialog open={open} onClose={() => {}} demo={false} />;
  }

  it('loads on each opening, keeps old items under loading and error lines', async () => {
    const view = render(<Harness open />);
    expect(screen.getByText('Loading news…')).toBeTruthy();
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Close news');
    await act(async () => bridge.of('get_news_feed')[0].resolve([item('1', { sourceIcon: '', version: '1.2.0' })]));
    expect(screen.getByText('T 1')).toBeTruthy();
    expect(screen.getByText('📢')).toBeTruthy();
    expect(screen.getByText('v1.2.0')).toBeTruthy();
    view.rerender(<Harness open={false} />);
    view.rerender(<Harness open />);
    expect(screen.getByText('Loading news…')).toBeTruthy();
    expect(screen.getByText('T 1')).toBeTruthy();
    await act(async () => bridge.of('get_news_feed')[1].reject('boom'));
    expect(screen.getByText('Couldn\'t load news — boom')).toBeTruthy();
    expect(screen.getByText('T 1')).toBeTruthy();
  });

  it('an empty list says so; an answer after closing is dropped', async () => {
    const view = render(<Harness open />);
    view.rerender(<Harness open={false} />);
    view.rerender(<Harness open />);
    await act(async () => bridge.of('get_news_feed')[0].resolve([item('stale')]));
    expect(screen.queryByText('T stale')).toBeNull();
    await act(async () => bridge.of('get_news_feed')[1].resolve([]));
    expect(screen.getByText('Nothing to show yet. New releases and updates land here.')).toBeTruthy();
  });

  it('only plain source slugs become badge modifiers', () => {
    expect(badgeModifier('blog')).toBe('vyk-news-item__badge--blog');
    expect(badgeModifier('x vyk-crash')).toBeNull();
    expect(badgeModifier('Blog')).toBeNull();
  });
});

describe('care-service card', () => {
  const state = (over: Partial<CareServiceState> = {}): CareServiceState => ({
    hoursSinceLastService: 3120, thresholdHours: 5000, hoursUntilService: 1880, percent: 62, serviceDue: false,
    lastServiceAt: 0, servicesCompleted: 0, serviceInclusions: [], subscriptionPriceEur: 9.9,
    bookingUrl: 'https://site.example/care/book', subscribeUrl: 'https://site.example/care', ...over,
  });

  it('due: booking button, mining theme with scan, bar at the native percent', () => {
    const { container } = render(
      <CareCounterCard service={state({ hoursSinceLastService: 4990, percent: 99, servicesCompleted: 2, lastServiceAt: 5 })} counterHours={5000} hoursToNext={0} threshold={5000} due />,
    );
    const card = container.querySelector('.vyk-dash-hero')!;
    expect(card.className).toContain('vyk-theme-mining');
    expect(card.className).toContain('vyk-dash-hero--due');
    expect(card.querySelector('.vyk-scan')).not.toBeNull();
    expect(card.querySelectorAll('.vyk-particles__dot')).toHaveLength(6);
    expect(screen.getByText('SERVICE DUE')).toBeTruthy();
    expect(screen.getByText('2 services on file')).toBeTruthy();
    expect(screen.getByText('HOURS SINCE LAST SERVICE')).toBeTruthy();
    expect((card.querySelector('.vyk-dash-hero__progress-fill') as HTMLElement).style.width).toBe('99%');
    expect(card.textContent).toContain('5,000');
  });

  it('missing state: both disabled, dash and 5,000', () => {
    const { container } = render(<CareCounterCard service={null} counterHours={0} hoursToNext={5000} threshold={5000} due={false} />);
    expect((screen.getByRole('button') as HTMLButtonElement).disabled).toBe(true);
    expect(container.querySelector('.vyk-dash-hero__value')!.textContent).toBe('—h');
    expect(screen.getByText('5,000 h')).toBeTruthy();
    expect(container.querySelector('.vyk-dash-hero')!.className).toContain('vyk-theme-vast');
    expect(container.querySelector('.vyk-scan')).toBeNull();
  });

  it('subscribe: one request while busy, falls back to the subscribe page, frees 1,200 ms later', async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(<CareCounterCard service={state()} counterHours={3120} hoursToNext={1880} threshold={5000} due={false} />);
    const button = screen.getByRole('button') as HTMLButtonElement;
    expect(button.textContent).toBe('SUBSCRIBE — €9.90/month→');
    fireEvent.click(button);
    fireEvent.click(button);
    expect(bridge.of('get_care_checkout_url')).toHaveLength(1);
    expect(button.disabled).toBe(true);
    await act(async () => bridge.of('get_care_checkout_url')[0].reject('checkout endpoint returned HTTP 500'));
    await settle();
    expect(warn).toHaveBeenCalledWith('care checkout failed, falling back to /care:', 'checkout endpoint returned HTTP 500');
    expect(bridge.of('plugin:opener|open_url').map((c) => c.args)).toEqual([{ url: 'https://site.example/care' }]);
    await act(async () => bridge.of('plugin:opener|open_url')[0].resolve(null));
    await settle();
    await act(async () => vi.advanceTimersByTime(1199));
    expect(button.disabled).toBe(true);
    await act(async () => vi.advanceTimersByTime(1));
    expect(button.disabled).toBe(false);
    warn.mockRestore();
  });

  it('stage particles follow their formula', () => {
    expect([0, 1, 2, 3, 4, 5].map((i) => particle(i))).toEqual([
      { left: '0%', duration: '7s', delay: '0s' },
      { left: '97%', duration: '8.6s', delay: '0.9s' },
      { left: '94%', duration: '10.2s', delay: '1.8s' },
      { left: '91%', duration: '11.8s', delay: '2.7s' },
      { left: '88%', duration: '13.4s', delay: '3.6s' },
      { left: '85%', duration: '15s', delay: '4.5s' },
    ]);
  });
});

describe('history figure', () => {
  it('asks on opening and on range change, drops the stale answer, fails to an empty chart', async () => {
    render(<HistoryFigure label="GPU AVG" value="66°C" note="this session" metric="gpu_temp" stat="avg" demo={false} />);
    const head = screen.getByRole('button', { name: /GPU AVG/ });
    fireEvent.click(head);
    expect(head.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByText('LOADING…')).toBeTruthy();
    fireEvent.click(screen.getByText('1Y'));
    expect(bridge.of('get_history_daily').map((c) => c.args)).toEqual([{ days: 30 }, { days: 365 }]);
    const sample = (day: string) => ({ day, min: 1, avg: 50, max: 60, samples: 1 });
    await act(async () => bridge.of('get_history_daily')[0].resolve({ gpu_temp: [sample('stale')] }));
    expect(screen.getByText('LOADING…')).toBeTruthy();
    await act(async () => bridge.of('get_history_daily')[1].reject('boom'));
    expect(screen.getByText('NO HISTORY YET')).toBeTruthy();
  });
});

describe('error boundary', () => {
  it('replaces everything with the crash screen and reports once', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    function Broken(): never {
      throw new Error('kaboom');
    }
    const { container } = render(
      <ErrorBoundary>
        <div className="before">ok</div>
        <Broken />
      </ErrorBoundary>,
    );
    expect(container.querySelector('.before')).toBeNull();
    expect(screen.getByText("VYK ZELT couldn't draw this page")).toBeTruthy();
    expect(container.querySelector('.vyk-crash__detail')!.textContent).toMatch(/^kaboom\n\s+at Broken/);
    const reports = bridge.of('report_frontend_error');
    expect(reports).toHaveLength(1);
    expect(reports[0].args.message).toBe('render error: kaboom');
    expect(String(reports[0].args.detail)).toContain('\ncomponent stack:');
    await act(async () => reports[0].reject('ignored'));
    expect(bridge.of('report_frontend_error')).toHaveLength(1);
    spy.mockRestore();
  });
});

describe('history chart', () => {
  it('draws each average line at 1.5 px, without the live lines\' thicker class', () => {
    const { container } = render(<HistoryChart data={demoPerformanceHistory(30)} loading={false} />);
    const lines = [...container.querySelectorAll('polyline')];
    expect(lines).toHaveLength(3);
    for (const line of lines) {
      expect(line.getAttribute('stroke-width')).toBe('1.5');
      expect(line.getAttribute('class')).toBeNull();
    }
  });
});
