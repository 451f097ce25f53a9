// Injected into the real program by bench/shell/sync_commands.py (test builds
// run VYK_TEST_PAGE_SCRIPT after the page's own script): once the page has
// made its own first calls, calls every synchronous command six times, 300 ms
// apart, then reports "bench: done" through the page's error report.
(() => {
  const bridge = window.__VYK_BRIDGE__;
  if (!bridge || window.__vykBench) return;
  window.__vykBench = true;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const calls = [
    ['get_version', {}],
    ['get_rig_id', {}],
    ['get_thermal_status', {}],
    ['get_history_daily', { days: 30 }],
    ['get_service_state', {}],
    ['get_user_settings', {}],
    ['update_user_settings', { settings: { launchOnStartup: false, startMinimised: true } }],
    ['set_launch_on_startup', { enabled: false }],
    ['get_dashboard_layout', {}],
    ['report_frontend_error', { message: 'bench: call', detail: '' }],
    ['get_rig_health', {}],
    ['report_ui_fps', { fps: 60, lowMode: false }],
  ];
  (async () => {
    await sleep(3000);
    for (let round = 0; round < 6; round += 1) {
      for (const [cmd, args] of calls) {
        await bridge.invoke(cmd, args).catch(() => {});
      }
      await sleep(300);
    }
    await bridge.invoke('report_frontend_error', { message: 'bench: done', detail: '' }).catch(() => {});
  })();
})();
