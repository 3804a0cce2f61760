object InvoiceForm: TForm
  Caption = 'Invoices'
  object Brevia1: TBrevia
    Width = 794
    Height = 1123
    DataSet = Customers
    Font.Height = -16
    Font.Name = 'Liberation Sans'
    Page.PaperSize = A4
    Page.Values = (
      100.000000
      2970.000000
      100.000000
      2100.000000
      100.000000
      100.000000
      0.000000)
    Units = MM
    object PageHeaderBand1: TBVBand
      Size.Values = (
        100.000000
        1900.000000)
      BandType = rbPageHeader
      object TitleLabel: TBVLabel
        Size.Values = (
          45.000000
          0.000000
          20.000000
          300.000000)
        Caption = 'Invoices'
      end
    end
    object CountryGroup: TBVGroup
      Size.Values = (
        80.000000
        1900.000000)
      Expression = 'COUNTRY'
      FooterBand = CountryFooter
      Master = Brevia1
      ReprintOnNewPage = True
      object CountryLabel: TBVLabel
        Size.Values = (
          45.000000
          0.000000
          10.000000
          300.000000)
        Caption = 'Country'
      end
      object CountryText: TBVDBText
        Size.Values = (
          45.000000
          250.000000
          10.000000
          300.000000)
        DataSet = Customers
        DataField = 'COUNTRY'
      end
    end
    object DetailBand1: TBVBand
      Size.Values = (
        100.000000
        1900.000000)
      BandType = rbDetail
      object NameText: TBVDBText
        Size.Values = (
          45.000000
          50.000000
          10.000000
          300.000000)
        DataSet = Customers
        DataField = 'NAME'
      end
      object CityText: TBVDBText
        Size.Values = (
          45.000000
          700.000000
          10.000000
          300.000000)
        DataSet = Customers
        DataField = 'CITY'
      end
    end
    object OrdersHeader: TBVBand
      Size.Values = (
        60.000000
        1900.000000)
      BandType = rbGroupHeader
      object OrderLabel: TBVLabel
        Size.Values = (
          45.000000
          100.000000
          5.000000
          300.000000)
        Caption = 'Order'
      end
      object AmountLabel: TBVLabel
        Size.Values = (
          45.000000
          700.000000
          5.000000
          300.000000)
        Caption = 'Amount'
      end
    end
    object SubDetail1: TBVSubDetail
      Size.Values = (
        100.000000
        1900.000000)
      Master = Brevia1
      DataSet = Orders
      HeaderBand = OrdersHeader
      FooterBand = OrdersFooter
      PrintIfEmpty = False
      object OrderText: TBVDBText
        Size.Values = (
          45.000000
          100.000000
          10.000000
          300.000000)
        DataSet = Orders
        DataField = 'ORDER_NO'
      end
      object AmountText: TBVDBText
        Size.Values = (
          45.000000
          700.000000
          10.000000
          300.000000)
        DataSet = Orders
        DataField = 'AMOUNT'
        Mask = '0.00'
      end
    end
    object OrdersFooter: TBVBand
      Size.Values = (
        60.000000
        1900.000000)
      BandType = rbGroupFooter
      object CustomerTotalLabel: TBVLabel
        Size.Values = (
          45.000000
          100.000000
          5.000000
          300.000000)
        Caption = 'Customer total'
      end
      object CustomerTotal: TBVExpr
        Size.Values = (
          45.000000
          700.000000
          5.000000
          300.000000)
        Expression = 'SUM(AMOUNT)'
        Master = SubDetail1
        ResetAfterPrint = True
        Mask = '0.00'
      end
    end
    object CountryFooter: TBVBand
      Size.Values = (
        70.000000
        1900.000000)
      BandType = rbGroupFooter
      object CountryTotalLabel: TBVLabel
        Size.Values = (
          45.000000
          0.000000
          10.000000
          300.000000)
        Caption = 'Country total'
      end
      object CountryTotal: TBVExpr
        Size.Values = (
          45.000000
          700.000000
          10.000000
          300.000000)
        Expression = 'SUM(AMOUNT)'
        Master = SubDetail1
        ResetAfterPrint = True
        Mask = '0.00'
      end
    end
    object SummaryBand1: TBVBand
      Size.Values = (
        80.000000
        1900.000000)
      BandType = rbSummary
      object GrandTotalLabel: TBVLabel
        Size.Values = (
          45.000000
          0.000000
          20.000000
          300.000000)
        Caption = 'Grand total'
      end
      object GrandTotal: TBVExpr
        Size.Values = (
          45.000000
          700.000000
          20.000000
          300.000000)
        Expression = 'SUM(AMOUNT)'
        Master = SubDetail1
        Mask = '0.00'
      end
    end
    object PageFooterBand1: TBVBand
      Size.Values = (
        60.000000
        1900.000000)
      BandType = rbPageFooter
      object PageNumber: TBVExpr
        Size.Values = (
          45.000000
          0.000000
          10.000000
          300.000000)
        Expression = '''Page '' + STR(PAGENUMBER)'
      end
    end
  end
  object Customers: TQuery
    DatabaseName = 'data'
    SQL.Strings = (
      'select * from customers order by COUNTRY, NAME')
  end
  object CustomersSource: TDataSource
    DataSet = Customers
  end
  object Orders: TQuery
    DatabaseName = 'data'
    DataSource = CustomersSource
    SQL.Strings = (
      'select * from orders where CUSTOMER = :ID order by ORDER_NO')
  end
end
