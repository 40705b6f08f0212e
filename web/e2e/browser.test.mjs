// Browser-level tests: the built page in Debian's Chromium (headless), served
// from a local static server, with the fake native side injected.
//   npm run test:browser   (builds the page into dist-e2e/page first)
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = fileURLToPath(new URL('.', import.meta.url));
const webDir = resolve(here, '..');
const outDir = join(webDir, 'dist-e2e');
const pageDir = join(outDir, 'page');
const harnessDir = join(outDir, 'harness');
const CHROMIUM = process.env.BRV_CHROMIUM || '/usr/bin/chromium';

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

function serve(root) {
  const server = createServer((req, res) => {
    let path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(root, path));
    const target = file.startsWith(root + sep) && existsSync(file) ? file : join(root, 'index.html');
    res.writeHead(200, { 'Content-Type': MIME[extname(target)] ?? 'application/octet-stream' });
    res.end(readFileSync(target));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

async function fakeNativeScript() {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: { entry: join(here, 'fakeNative.ts'), formats: ['iife'], name: 'BrvE2eNative' },
    },
  });
  const output = Array.isArray(result) ? result[0].output : result.output;
  return output[0].code;
}

async function buildHarness() {
  await build({
    configFile: join(webDir, 'vite.config.ts'),
    root: join(here, 'harness'),
    logLevel: 'warn',
    build: { outDir: harnessDir, emptyOutDir: true, manifest: false },
  });
}

describe('page in Chromium', () => {
  let server;
  let harnessServer;
  let context;
  let profile;
  let origin;
  let harnessOrigin;

  before(async () => {
    assert.ok(existsSync(join(pageDir, 'index.html')), `build the page into ${pageDir} first`);
    server = await serve(pageDir);
    origin = `http://127.0.0.1:${server.address().port}`;
    await buildHarness();
    harnessServer = await serve(harnessDir);
    harnessOrigin = `http://127.0.0.1:${harnessServer.address().port}`;
    profile = mkdtempSync(join(tmpdir(), 'brv-e2e-'));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      viewport: { width: 1100, height: 720 },
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    });
    await context.addInitScript({ content: await fakeNativeScript() });
    // Nothing but the local server: any other request fails the test.
    await context.route(/.*/, (route) =>
      [origin, harnessOrigin].some((o) => route.request().url().startsWith(`${o}/`))
        ? route.continue()
        : route.abort(),
    );
    mkdirSync(outDir, { recursive: true });
  });

  after(async () => {
    await context?.close();
    server?.close();
    harnessServer?.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  async function freshPage() {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${origin}/`);
    return { page, errors };
  }

  it('signs in after the browser checks the fields, and shows the list', async () => {
    const { page, errors } = await freshPage();
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    assert.equal(await page.getByText('Morvalisto! · v1.6.0').count(), 1);

    // empty fields: the browser's own check stops the submit
    await page.getByRole('button', { name: 'Zaloguj', exact: true }).click();
    const calls = () => page.evaluate(() => window.__e2e.calls().map((c) => c.cmd));
    assert.ok(!(await calls()).includes('auth_login_password'));

    await page.getByPlaceholder('Email').fill('  jan@firma.pl ');
    await page.getByPlaceholder('Hasło').fill('zle');
    await page.getByRole('button', { name: 'Zaloguj', exact: true }).click();
    await page.getByText('Nieprawidłowy email lub hasło.').waitFor();

    await page.getByPlaceholder('Hasło').fill('tajne');
    await page.getByRole('button', { name: 'Zaloguj', exact: true }).click();
    await page.locator('[data-screen="list"]').waitFor();
    const sent = await page.evaluate(() => window.__e2e.calls().filter((c) => c.cmd === 'auth_login_password'));
    assert.deepEqual(sent.at(-1).args, { email: 'jan@firma.pl', password: 'tajne' });
    for (const event of ['auth:changed', 'request:new', 'app:error']) {
      assert.equal(await page.evaluate((e) => window.__e2e.listeners(e), event), 1);
    }

    // an event reaches the page: the toast shows
    await page.evaluate(() => window.__e2e.emit('request:new', { id: 5 }));
    await page.getByRole('status').filter({ hasText: 'Nowe zgłoszenie w okolicy' }).waitFor();

    // sign out through the tray
    await page.evaluate(() => window.__e2e.emit('tray:logout', null));
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('switches the language when the stored setting arrives, and keeps one listener per event', async () => {
    const { page, errors } = await freshPage();
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    await page.screenshot({ path: join(outDir, 'sign-in-pl.png') });

    await page.evaluate(() => {
      window.__e2e.setStored({ language: 'en' });
      window.__e2e.holdSettings();
    });
    await page.reload();
    // Polish until the settings answer, then English.
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    await page.evaluate(() => window.__e2e.releaseSettings());
    await page.getByRole('heading', { name: 'Quotes panel' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Sign in with Google' }).count(), 1);
    await page.screenshot({ path: join(outDir, 'sign-in-en.png') });

    // the listeners were registered again for the new language, once each
    await page.waitForFunction(() => window.__e2e.listeners('offer:accepted') === 1);
    for (const event of ['auth:changed', 'tray:toggle_online', 'offer:accepted']) {
      assert.equal(await page.evaluate((e) => window.__e2e.listeners(e), event), 1);
    }
    await page.evaluate(() => window.__e2e.emit('offer:accepted', { order_id: 0, offer_id: null }));
    await page.getByRole('status').filter({ hasText: 'Quote accepted by the customer' }).waitFor();

    await page.evaluate(() => window.__e2e.setStored({ language: 'pl' }));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('password reset: a failure keeps the form, a success shows the notice; the toast sits at the bottom', async () => {
    const { page, errors } = await freshPage();
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    await page.getByPlaceholder('Email').fill('jan@firma.pl');
    await page.getByRole('button', { name: 'Nie pamiętasz hasła?' }).click();
    await page.getByRole('heading', { name: 'Resetowanie hasła' }).waitFor();
    // the e-mail typed so far stays, and the field has the focus
    assert.equal(await page.getByPlaceholder('Email').inputValue(), 'jan@firma.pl');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('autocomplete')), 'email');

    await page.getByPlaceholder('Email').fill('blad@firma.pl');
    await page.getByRole('button', { name: 'Wyślij link do resetu' }).click();
    const error = page.getByText('Błąd serwera (500):');
    await error.waitFor();
    // line breaks kept: two lines of text
    const lines = await error.evaluate((el) => Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)));
    assert.equal(lines, 2);
    await page.screenshot({ path: join(outDir, 'reset-error-pl.png') });

    await page.getByPlaceholder('Email').fill('jan@firma.pl');
    await page.getByRole('button', { name: 'Wyślij link do resetu' }).click();
    const notice = page.getByText('Link do resetowania hasła został wysłany. Sprawdź swoją skrzynkę e-mail.');
    await notice.waitFor();
    const look = await notice.evaluate((el) => {
      const c = getComputedStyle(el);
      return { bg: c.backgroundColor, border: c.borderTopColor, width: c.borderTopWidth, align: c.textAlign };
    });
    assert.equal(look.width, '1px');
    assert.equal(look.align, 'center');
    // green-500 at 10 % and 20 %
    assert.match(look.bg, /oklab|oklch|color\(|rgba\(0, 199, 88, 0\.1\)/);
    assert.notEqual(look.bg, look.border);

    await page.evaluate(() => window.__e2e.emit('app:error', 'Brak połączenia z serwerem'));
    const toast = page.getByRole('status');
    await toast.filter({ hasText: 'Brak połączenia z serwerem' }).waitFor();
    const box = await toast.boundingBox();
    const viewport = page.viewportSize();
    assert.ok(Math.abs(box.x + box.width / 2 - viewport.width / 2) <= 1, 'centred');
    assert.ok(Math.abs(viewport.height - (box.y + box.height) - 16) <= 1, '1 rem above the bottom');
    await page.screenshot({ path: join(outDir, 'reset-sent-pl.png') });

    await page.getByRole('button', { name: 'Wróć do logowania' }).click();
    await page.getByRole('heading', { name: 'Panel wycen' }).waitFor();
    assert.equal(await page.getByPlaceholder('Email').inputValue(), 'jan@firma.pl');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('theme: root rules and the two breakpoints', async () => {
    const page = await context.newPage();
    await page.goto(`${harnessOrigin}/`);
    const root = await page.evaluate(() => {
      const html = getComputedStyle(document.documentElement);
      const body = getComputedStyle(document.body);
      const button = getComputedStyle(document.querySelector('#outside'));
      return {
        font: html.fontFamily,
        lineHeight: html.lineHeight,
        primary: html.getPropertyValue('--primary').trim(),
        glows: (body.backgroundImage.match(/radial-gradient/g) ?? []).length,
        bodyMargin: body.marginTop,
        cursor: button.cursor,
      };
    });
    assert.equal(root.font, '"Segoe UI", "IBM Plex Sans", system-ui, sans-serif');
    assert.equal(root.primary, '#e09420');
    assert.equal(root.glows, 2);
    assert.equal(root.bodyMargin, '0px');
    assert.equal(root.cursor, 'pointer');
    // a disabled date field: half opacity, not-allowed cursor, and it does not open
    const off = page.locator('#day-off');
    assert.deepEqual(
      await off.evaluate((el) => [getComputedStyle(el).opacity, getComputedStyle(el).cursor, el.textContent.trim()]),
      ['0.5', 'not-allowed', '—▾'],
    );
    await off.click({ force: true });
    assert.equal(await off.getAttribute('aria-expanded'), 'false');

    const layout = () =>
      page.evaluate(() => ({
        sm: getComputedStyle(document.querySelector('#bp-sm')).flexDirection,
        lg: getComputedStyle(document.querySelector('#bp-lg')).gridTemplateColumns.split(' ').length,
      }));
    // default width, minimum width, and just below the wide layout
    for (const [width, lg] of [
      [1100, 2],
      [1024, 2],
      [1023, 1],
      [800, 1],
    ]) {
      await page.setViewportSize({ width, height: 720 });
      assert.deepEqual(await layout(), { sm: 'row', lg }, `at ${width} px`);
    }
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.close();
  });

  it('date field: keys open it, Escape and a press outside close it before the page sees them', async () => {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${harnessOrigin}/`);
    const trigger = page.locator('#day');
    const expanded = () => trigger.getAttribute('aria-expanded');
    const seen = () => page.evaluate(() => window.__seen.splice(0));
    const expectedText = await page.evaluate(() =>
      new Date(2025, 2, 7).toLocaleDateString('pl-PL', { year: 'numeric', month: 'short', day: 'numeric' }),
    );
    assert.equal((await trigger.innerText()).split('\n')[0].trim(), expectedText);

    for (const key of ['Space', 'Enter', 'ArrowDown']) {
      await trigger.focus();
      await page.keyboard.press(key);
      assert.equal(await expanded(), 'true', `${key} opens`);
      await seen();
      await page.keyboard.press('Escape');
      assert.equal(await expanded(), 'false', 'Escape closes');
      assert.deepEqual(await seen(), [], 'Escape reaches nobody else');
    }

    await trigger.click();
    assert.equal(await page.locator('.date-field-day').count(), 42);
    assert.equal(await page.locator('.date-field-day').first().getAttribute('data-day'), '2025-02-24');
    assert.equal(await page.locator('[data-day="2025-03-02"]').isDisabled(), true);
    await page.screenshot({ path: join(outDir, 'date-field-pl.png') });
    await seen();
    await page.locator('#outside').click();
    assert.equal(await expanded(), 'false');
    assert.ok(!(await seen()).includes('press outside'), 'the press outside is swallowed');

    await trigger.click();
    await page.getByRole('button', { name: 'Next month' }).click();
    await page.locator('[data-day="2025-04-15"]').click();
    assert.equal(await page.locator('#value').innerText(), '2025-04-15');
    assert.equal(await expanded(), 'false');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
