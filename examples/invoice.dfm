object InvoiceForm: TForm
  object Lines: TMemoryTable
  end
  object Invoice: TBrevia
    DataSet = Lines
    Font.Height = -16
    Font.Name = 'Liberation Sans'
    Page.PaperSize = A4
    Page.Values = (
      100.000000
      2970.000000
      150.000000
      2100.000000
      150.000000
      150.000000
      0.000000)
    Units = MM
    object TitleBand: TBVBand
      Size.Values = (
        250.000000
        1800.000000)
      BandType = rbTitle
      object TitleLabel: TBVLabel
        Font.Height = -27
        Font.Style = [fsBold]
        Size.Values = (
          100.000000
          0.000000
          50.000000
          800.000000)
        Caption = 'Invoice'
      end
      object Customer: TBVLabel
        Size.Values = (
          50.000000
          0.000000
          170.000000
          1000.000000)
        Caption = 'Customer'
      end
    end
    object ColumnHeader: TBVBand
      Size.Values = (
        70.000000
        1800.000000)
      BandType = rbColumnHeader
      Frame.DrawBottom = True
      object ItemCaption: TBVLabel
        Font.Style = [fsBold]
        Size.Values = (
          50.000000
          0.000000
          10.000000
          600.000000)
        Caption = 'Item'
      end
      object QtyCaption: TBVLabel
        Font.Style = [fsBold]
        Size.Values = (
          50.000000
          900.000000
          10.000000
          200.000000)
        Caption = 'Qty'
      end
      object PriceCaption: TBVLabel
        Font.Style = [fsBold]
        Size.Values = (
          50.000000
          1200.000000
          10.000000
          250.000000)
        Caption = 'Price'
      end
      object AmountCaption: TBVLabel
        Font.Style = [fsBold]
        Size.Values = (
          50.000000
          1500.000000
          10.000000
          300.000000)
        Caption = 'Amount'
      end
    end
    object DetailBand: TBVBand
      Size.Values = (
        60.000000
        1800.000000)
      BandType = rbDetail
      object ItemText: TBVDBText
        Size.Values = (
          50.000000
          0.000000
          5.000000
          850.000000)
        DataSet = Lines
        DataField = 'ITEM'
      end
      object QtyText: TBVDBText
        Size.Values = (
          50.000000
          900.000000
          5.000000
          200.000000)
        DataSet = Lines
        DataField = 'QTY'
      end
      object PriceText: TBVDBText
        Size.Values = (
          50.000000
          1200.000000
          5.000000
          250.000000)
        DataSet = Lines
        DataField = 'PRICE'
        Mask = '0.00'
      end
      object AmountText: TBVExpr
        Size.Values = (
          50.000000
          1500.000000
          5.000000
          300.000000)
        Expression = 'QTY * PRICE'
        Mask = '0.00'
      end
    end
    object SummaryBand: TBVBand
      Size.Values = (
        80.000000
        1800.000000)
      BandType = rbSummary
      Frame.DrawTop = True
      object TotalCaption: TBVLabel
        Font.Style = [fsBold]
        Size.Values = (
          50.000000
          1200.000000
          15.000000
          250.000000)
        Caption = 'Total'
      end
      object Total: TBVExpr
        Font.Style = [fsBold]
        Size.Values = (
          50.000000
          1500.000000
          15.000000
          300.000000)
        Expression = 'SUM(QTY * PRICE)'
        Mask = '0.00'
      end
    end
  end
end
