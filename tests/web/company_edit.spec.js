// Changing a company of the register in its dialog: the fields change in the
// table; a change the command refuses is told in the dialog, in Chinese, and
// stores nothing.
const { test, expect } = require('@playwright/test');
const path = require('path');
const { startBureau, startDesk, stop, scratch, shot, setUpAgent, bank } = require('./desk');

test.describe.configure({ mode: 'serial' });

let bureau, desk, page;

test.beforeAll(async ({ browser }) => {
  const dir = scratch('company-edit');
  bureau = await startBureau(path.join(dir, 'bureau'));
  desk = await startDesk(path.join(dir, 'data'));
  page = await browser.newPage();
  await page.goto(desk.url);
  await setUpAgent(page.request, desk, bureau, [bank, { nsrsbh: '91310000132260000B', name: '示例汽车集团股份有限公司',
    swjgdm: '13115000000', swjgmc: '浦东新区税务局', djxh: '10113115000000200002' }]);
});

test.afterAll(async () => {
  await page?.close();
  await stop(desk?.proc);
  await stop(bureau?.proc);
});

const row = (text) => page.locator('#table-companies tbody tr', { hasText: text });

test('a company edited in its dialog; a refused change is told there and stores nothing', async () => {
  await page.reload();
  await page.locator('#tabs button[data-view=companies]').click();
  await row('示例银行股份有限公司').getByRole('button', { name: '修改' }).click();
  const dlg = page.locator('#company-edit');
  await expect(dlg).toBeVisible();
  const form = page.locator('#form-company-edit');
  await expect(form.locator('[name=name]')).toHaveValue('示例银行股份有限公司');
  await form.locator('[name=name]').fill('示例银行（更名）股份有限公司');
  await form.locator('[name=djxh]').fill('10113101000000600009');
  await shot(page, 'company-edit');
  await page.locator('#btn-company-edit-save').click();
  await expect(dlg).toBeHidden();
  await expect(row('示例银行（更名）股份有限公司')).toContainText('10113101000000600009');
  await expect(page.locator('#messages')).toContainText('已修改上市公司');

  // The other company's number: refused, in Chinese, inside the dialog.
  await row('示例银行（更名）股份有限公司').getByRole('button', { name: '修改' }).click();
  await form.locator('[name=nsrsbh]').fill('91310000132260000B');
  await page.locator('#btn-company-edit-save').click();
  await expect(page.locator('#company-edit-errors')).toContainText(/这家公司已经登记（编号 \d+）/);
  await expect(dlg).toBeVisible();
  await shot(page, 'company-edit-refused');
  await page.locator('#btn-company-edit-cancel').click();
  await expect(dlg).toBeHidden();
  const list = await (await page.request.get(desk.origin + '/api/companies')).json();
  expect(list.companies.map((c) => c.NSRSBH).sort()).toEqual(['91310000132260000B', '91310000600000000X']);
});
